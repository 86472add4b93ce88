// Bytes as lowercase hexadecimal: how the ranking writes its digests.
#pragma once

#include <span>
#include <string>

namespace kirruvat::ranking {

inline std::string LowerHex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace kirruvat::ranking
