// The picture loader on arbitrary bytes: a picture whose pixels fill its
// size, or the loader's own error, never anything else.
#include <cstddef>
#include <cstdint>
#include <span>

#include "media/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const kirruvat::media::Picture picture = kirruvat::media::DecodeBmp(std::span<const std::uint8_t>(data, size));
    if (picture.Width <= 0 || picture.Height <= 0 ||
        picture.Pixels.size() != static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height)) {
      __builtin_trap();
    }
  } catch (const kirruvat::media::BmpError&) {
  }
  return 0;
}
