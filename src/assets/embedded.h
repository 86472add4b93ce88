// The pictures and recordings stored inside the program, made from the
// files under assets/ at build time.
#pragma once

#include <cstdint>
#include <span>

namespace kirruvat::assets {

// BMP file of sprite item `index` (0..11); empty if not made yet.
std::span<const std::uint8_t> Picture(int index);
// BMP file of the symbol look of panel item `index` + 1 (index 0..9);
// empty if not made yet.
std::span<const std::uint8_t> SymbolPicture(int index);
// WAVE file of wave item `index` (0..6); empty if not made yet.
std::span<const std::uint8_t> Recording(int index);

}  // namespace kirruvat::assets
