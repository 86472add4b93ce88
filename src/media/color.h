// Colours as the game computes them (packed 0x00BBGGRR), the 256-entry
// colour table and display palette, and the mapping of colours to the
// pixels of the frame.
#pragma once

#include <array>
#include <cstdint>

#include "platform/display.h"

namespace kirruvat::media {

using TColor = std::uint32_t;  // 0x00BBGGRR

struct Rgb {
  std::uint8_t R = 0, G = 0, B = 0;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

[[nodiscard]] constexpr Rgb Unpack(TColor c) {
  return {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16)};
}
[[nodiscard]] constexpr TColor Pack(Rgb c) { return TColor{c.R} | (TColor{c.G} << 8) | (TColor{c.B} << 16); }

// The table the sprite catalogue gathers from its pictures.
struct ColorTable {
  std::array<Rgb, 256> Entries{};
  std::array<bool, 256> Used{};
  [[nodiscard]] int UsedCount() const;
};

// The 256 colours of the full-screen look: the table's entries, except
// 0-9 and 246-255, which an 8-bit display reserves for the system colours.
struct Palette {
  std::array<Rgb, 256> Entries{};
  // The entry nearest to `c` (squared RGB distance, lowest index on ties).
  [[nodiscard]] int Nearest(Rgb c) const;
  // Lays the entries out for Nearest; call after changing them.
  void Finish();

 private:
  // The channels one array each, so the search runs in vector registers.
  alignas(64) std::array<std::int32_t, 256> Red{}, Green{}, Blue{};
};

[[nodiscard]] Palette MakeDisplayPalette(const ColorTable& table);

// Turns game colours into frame pixels: exactly in a window; through the
// palette in full-screen, as an 8-bit display showed them. Colours are
// mapped when the game sets them and pictures when they are loaded, never
// by a pass over the frame.
class ColorMapper {
 public:
  ColorMapper() = default;
  ColorMapper(platform::PixelFormat format, const Palette* look) : Format(format), Look(look) {}

  [[nodiscard]] std::uint32_t Pixel(Rgb c) const {
    if (Look == nullptr) return Format.Pack(c.R, c.G, c.B);
    // Recent colours are remembered: a screen sets the same few colours
    // over and over, and the palette search is the dear part.
    const TColor packed = Pack(c);
    Memo& memo = Recent[(packed * 2654435761U) >> 22];
    if (memo.Valid && memo.Color == packed) return memo.Pixel;
    const Rgb shown = Look->Entries[static_cast<std::size_t>(Look->Nearest(c))];
    memo = Memo{packed, Format.Pack(shown.R, shown.G, shown.B), true};
    return memo.Pixel;
  }
  [[nodiscard]] std::uint32_t Pixel(TColor c) const { return Pixel(Unpack(c)); }
  [[nodiscard]] bool Paletted() const { return Look != nullptr; }
  [[nodiscard]] const platform::PixelFormat& PixelLayout() const { return Format; }

 private:
  struct Memo {
    TColor Color = 0;
    std::uint32_t Pixel = 0;
    bool Valid = false;
  };
  platform::PixelFormat Format{};
  const Palette* Look = nullptr;
  mutable std::array<Memo, 1024> Recent{};
};

}  // namespace kirruvat::media
