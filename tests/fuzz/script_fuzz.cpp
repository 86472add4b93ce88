// The runner's script parser on arbitrary text: commands or one error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kirruvat::sim::ParseScript(text);
  return 0;
}
