// The glyph atlas: every glyph the screens draw, at every size and in both
// text looks, rasterised at build time from the game's face, so a build
// without the face (the browser's) draws exactly what the desktop draws.
//
// File layout, all numbers little-endian:
//   "KVGA", u32 version, u32 face count, then per face:
//   u16 pixel height, u8 smooth, u8 0, i16 cell height, u32 glyph count,
//   u32 kerning count; per glyph (ascending code point): u32 code point,
//   i16 left, top, width, height, advance, then width x height coverage
//   bytes; per kerning pair: u32 left, u32 right, i32 pixels (only pairs
//   that kern).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/font_source.h"

namespace kirruvat::platform::web {

inline constexpr std::uint32_t AtlasVersion = 1;

struct AtlasGlyph {
  char32_t CodePoint = 0;
  GlyphImage Image;
};

struct AtlasKerning {
  char32_t Left = 0, Right = 0;
  int Pixels = 0;
};

struct AtlasFace {
  int PixelHeight = 0;
  bool Smooth = true;
  int CellHeight = 0;
  std::vector<AtlasGlyph> Glyphs;  // ascending code point
  std::vector<AtlasKerning> Kernings;
};

class AtlasError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::vector<std::uint8_t> EncodeAtlas(const std::vector<AtlasFace>& faces);
// Throws AtlasError for anything that is not a whole atlas of this version.
std::vector<AtlasFace> DecodeAtlas(std::span<const std::uint8_t> bytes);

// The game's face as the atlas holds it. A glyph or size that is not in
// the atlas renders as absent, as a face without it would.
class AtlasFontSource final : public FontSource {
 public:
  explicit AtlasFontSource(std::span<const std::uint8_t> atlas);

  GlyphImage Render(char32_t codepoint, int pixelHeight, bool smooth) override;
  int Kerning(char32_t left, char32_t right, int pixelHeight) override;
  int CellHeight(int pixelHeight) override;

 private:
  const AtlasFace* Find(int pixelHeight, bool smooth) const;
  const AtlasFace* AnyLook(int pixelHeight) const;
  std::vector<AtlasFace> Faces;
};

}  // namespace kirruvat::platform::web
