// The high-score reader on arbitrary file contents: a number or the
// not-a-number error, never anything else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/errors.h"
#include "shell/hisc_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  try {
    (void)kirruvat::shell::ParseHighScore(contents);
  } catch (const kirruvat::shell::EInOutError& e) {
    if (e.ErrorCode() != 106) __builtin_trap();
  }
  return 0;
}
