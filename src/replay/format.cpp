#include "replay/format.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "replay/bytes.h"

namespace kirruvat::replay {

namespace {

// Each game variable's bytes, as ImageBytesOf counts them.
void Put(ByteWriter& out, std::uint8_t v) { out.U8(v); }
void Put(ByteWriter& out, std::int8_t v) { out.U8(static_cast<std::uint8_t>(v)); }
void Put(ByteWriter& out, bool v) { out.U8(v ? 1 : 0); }
void Put(ByteWriter& out, std::int32_t v) { out.I32(v); }
template <class Entry, std::size_t Count>
void Put(ByteWriter& out, const std::array<Entry, Count>& entries, std::size_t first) {
  for (std::size_t i = first; i < Count; ++i) Put(out, entries[i]);
}

}  // namespace

StateImage ImageOf(const core::GameVariables& g, std::uint32_t randSeed, std::uint64_t states, std::uint64_t lastHeld) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(StateBytes);
  ByteWriter out(bytes);
  core::ForEachField([&]<class Vars, class Value>(const core::FieldInfo<Vars, Value>& field) {
    if constexpr (core::IsEntries<Value>) {
      Put(out, g.*field.Member, field.First);
    } else {
      Put(out, g.*field.Member);
    }
  });
  out.U32(randSeed);
  out.U64(states);
  out.U64(lastHeld);
  // The table and ImageBytesOf agree by construction; a stray writer that
  // did not would otherwise cut the image short without a word.
  if (bytes.size() != StateBytes) throw std::logic_error("the state image's length is not StateBytes");
  StateImage image{};
  std::copy(bytes.begin(), bytes.end(), image.begin());
  return image;
}

std::uint64_t Digest(const StateImage& image) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const std::uint8_t byte : image) {
    hash ^= byte;
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

}  // namespace kirruvat::replay
