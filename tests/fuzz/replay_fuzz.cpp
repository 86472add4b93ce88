// The replay reader and the verifier behind it on arbitrary bytes: one
// of the three answers, never a crash, a hang or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "replay/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kirruvat::replay::VerifyReplay(std::span(data, size));
  return 0;
}
