// Character classes come from ICU, so the rule follows the Unicode
// database rather than a hand-kept list.
#include "server/names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

namespace kirruvat::ranking {

namespace {

bool Printable(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return false;
    default: return true;
  }
}

}  // namespace

NameCheck CheckName(std::string_view raw) {
  // Decoded first: a name's length is counted in characters, not bytes,
  // and a byte sequence that is not UTF-8 is refused outright.
  struct Char {
    UChar32 C;
    std::size_t Begin, End;
  };
  std::vector<Char> chars;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(raw.data());
  const auto length = static_cast<std::int32_t>(raw.size());
  if (raw.size() > 4096) return {std::nullopt, "the name is longer than 20 characters"};
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t begin = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return {std::nullopt, "the name is not valid UTF-8"};
    chars.push_back({c, static_cast<std::size_t>(begin), static_cast<std::size_t>(i)});
  }
  std::size_t first = 0, last = chars.size();
  while (first < last && u_isUWhiteSpace(chars[first].C)) ++first;
  while (last > first && u_isUWhiteSpace(chars[last - 1].C)) --last;
  if (first == last) return {std::nullopt, "the name is empty"};
  if (last - first > MaxNameLength) return {std::nullopt, "the name is longer than 20 characters"};
  for (std::size_t i = first; i < last; ++i) {
    if (!Printable(chars[i].C)) return {std::nullopt, "the name holds a control or invisible character"};
  }
  return {std::string(raw.substr(chars[first].Begin, chars[last - 1].End - chars[first].Begin)), ""};
}

}  // namespace kirruvat::ranking
