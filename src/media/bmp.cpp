/*
 * Turns the bytes of a bitmap into a Picture of RGB pixels. DecodeBmp checks the headers, then the
 * palette, then that the pixel rows fit in the file, and copies pixels only after that. The two
 * readers assemble little-endian numbers by indexing the span directly, so the 54-byte size test
 * has to come before them.
 */
#include "media/bmp.h"

namespace kirruvat::media {

namespace {

std::uint32_t Read32(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint32_t{d[at]} | (std::uint32_t{d[at + 1]} << 8) | (std::uint32_t{d[at + 2]} << 16) |
         (std::uint32_t{d[at + 3]} << 24);
}
std::uint16_t Read16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

}  // namespace

Picture DecodeBmp(std::span<const std::uint8_t> file) {
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') throw BmpError("not a BMP file");
  const std::uint32_t dataOffset = Read32(file, 10);
  const std::uint32_t headerSize = Read32(file, 14);
  const auto width = static_cast<std::int32_t>(Read32(file, 18));
  const auto rawHeight = static_cast<std::int32_t>(Read32(file, 22));
  const std::uint16_t bits = Read16(file, 28);
  const std::uint32_t compression = Read32(file, 30);
  std::uint32_t colours = Read32(file, 46);
  if (headerSize < 40 || width <= 0 || width > 4096 || rawHeight == 0 || rawHeight < -4096 || rawHeight > 4096)
    throw BmpError("unsupported BMP header");
  if ((bits != 8 && bits != 24) || compression != 0) throw BmpError("unsupported BMP format");
  const bool topDown = rawHeight < 0;
  // Heights below -4096 are already refused, so the negation cannot overflow.
  const int height = topDown ? -rawHeight : rawHeight;

  Picture picture;
  picture.Width = width;
  picture.Height = height;
  picture.BitsPerPixel = bits;
  if (bits == 8) {
    // A count of 0 means the full 256 colours.
    if (colours == 0 || colours > 256) colours = 256;
    const std::size_t paletteAt = 14 + std::size_t{headerSize};
    if (paletteAt + std::size_t{colours} * 4 > file.size()) throw BmpError("truncated BMP palette");
    // Sized for every possible index byte, so a pixel beyond a shorter stored palette still finds
    // an entry.
    picture.Palette.assign(256, Rgb{});
    for (std::uint32_t i = 0; i < colours; ++i) {
      const std::size_t at = paletteAt + std::size_t{i} * 4;
      // Each stored entry is four bytes: blue, green, red and one left unread.
      picture.Palette[i] = Rgb{file[at + 2], file[at + 1], file[at]};
    }
  }
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15, stored as 16.
  const std::size_t rowBytes = ((std::size_t(width) * bits / 8) + 3) & ~std::size_t{3};
  if (std::size_t{dataOffset} + rowBytes * std::size_t(height) > file.size()) throw BmpError("truncated BMP pixels");
  picture.Pixels.resize(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    // A positive height means the bottom row is stored first: with height 3, y 0 reads row 2.
    const int sourceRow = topDown ? y : height - 1 - y;
    const std::size_t at = dataOffset + rowBytes * std::size_t(sourceRow);
    for (int x = 0; x < width; ++x) {
      Rgb& out = picture.Pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
      if (bits == 8) {
        out = picture.Palette[file[at + std::size_t(x)]];
      } else {
        const std::size_t p = at + std::size_t(x) * 3;
        out = Rgb{file[p + 2], file[p + 1], file[p]};
      }
    }
  }
  return picture;
}

}  // namespace kirruvat::media
