// Little-endian fields and unsigned LEB128 numbers, written into a byte
// buffer and read back with every read checked against the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kirruvat::replay {

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : Out(out) {}
  void U8(std::uint8_t v) { Out.push_back(v); }
  void U16(std::uint16_t v) { Fixed(v, 2); }
  void U32(std::uint32_t v) { Fixed(v, 4); }
  void I32(std::int32_t v) { Fixed(static_cast<std::uint32_t>(v), 4); }
  void U64(std::uint64_t v) { Fixed(v, 8); }
  void Bytes(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) Out.push_back(byte);
  }
  void Var(std::uint64_t v) {
    while (v >= 0x80) {
      Out.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    Out.push_back(static_cast<std::uint8_t>(v));
  }

 private:
  void Fixed(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) Out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t>& Out;
};

// Every read returns false, and reads nothing, past the end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> in) : In(in) {}
  [[nodiscard]] std::size_t Offset() const { return Pos; }
  [[nodiscard]] std::size_t Left() const { return In.size() - Pos; }
  bool U8(std::uint8_t& v) {
    if (Left() < 1) return false;
    v = In[Pos++];
    return true;
  }
  bool U16(std::uint16_t& v) { return Fixed(v, 2); }
  bool U32(std::uint32_t& v) { return Fixed(v, 4); }
  bool I32(std::int32_t& v) {
    std::uint32_t u = 0;
    if (!Fixed(u, 4)) return false;
    v = static_cast<std::int32_t>(u);
    return true;
  }
  bool U64(std::uint64_t& v) { return Fixed(v, 8); }
  bool Bytes(std::size_t count, std::span<const std::uint8_t>& bytes) {
    if (Left() < count) return false;
    bytes = In.subspan(Pos, count);
    Pos += count;
    return true;
  }
  // A minimal LEB128 number of at most 64 bits; `malformed` tells a number
  // that is badly formed (too long, padded) from one cut off by the end.
  bool Var(std::uint64_t& v, bool& malformed) {
    malformed = false;
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      std::uint8_t byte = 0;
      if (!U8(byte)) return false;
      const std::uint64_t part = byte & 0x7FU;
      if (shift == 63 && part > 1) break;
      value |= part << shift;
      if ((byte & 0x80U) == 0) {
        if (byte == 0 && shift > 0) break;  // padded: not the one encoding of the number
        v = value;
        return true;
      }
    }
    malformed = true;
    return false;
  }

 private:
  template <typename T>
  bool Fixed(T& v, int bytes) {
    if (Left() < static_cast<std::size_t>(bytes)) return false;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{In[Pos + static_cast<std::size_t>(i)]} << (8 * i);
    Pos += static_cast<std::size_t>(bytes);
    v = static_cast<T>(value);
    return true;
  }
  std::span<const std::uint8_t> In;
  std::size_t Pos = 0;
};

}  // namespace kirruvat::replay
