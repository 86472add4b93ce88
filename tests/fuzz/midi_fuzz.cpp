// The Standard MIDI File check on arbitrary bytes: a verdict, never a
// crash or a read outside the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "media/tune_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto problem = kirruvat::media::StandardMidiFileProblem(std::span<const std::uint8_t>(data, size));
  if (!problem && (size < 14 || std::memcmp(data, "MThd", 4) != 0)) __builtin_trap();
  return 0;
}
