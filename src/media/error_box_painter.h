// The picture of an error box: the error icon, the message in the game's
// own face (wrapped to the box's width) and the OK button. Drawn through
// the glyph cache, so it reads the same on every machine that runs the
// game, whatever fonts the system's own message boxes would need.
#pragma once

#include "media/glyph_cache.h"
#include "platform/error_box.h"
#include "platform/font_source.h"

namespace kirruvat::media {

class ErrorBoxPainter final : public platform::BoxPainter {
 public:
  explicit ErrorBoxPainter(platform::FontSource& fonts) : Glyphs(fonts) {}
  [[nodiscard]] platform::BoxPicture Paint(const std::string& text) override;

  static constexpr int TextPoints = 12;
  static constexpr int MaxTextWidth = 480;

 private:
  GlyphCache Glyphs;
};

}  // namespace kirruvat::media
