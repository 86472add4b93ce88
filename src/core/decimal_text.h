// The decimal text of an integer as the game shows it: digits without
// leading zeros, blanks or separators, a minus sign when negative. Kept in
// a buffer of its own, so a frame that shows numbers allocates nothing.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kirruvat::core {

class DecimalText {
 public:
  explicit DecimalText(std::int32_t value) {
    const auto result = std::to_chars(Buffer, Buffer + sizeof Buffer, value);
    Length = static_cast<std::size_t>(result.ptr - Buffer);
  }
  [[nodiscard]] std::string_view View() const { return {Buffer, Length}; }

 private:
  char Buffer[12]{};
  std::size_t Length = 0;
};

}  // namespace kirruvat::core
