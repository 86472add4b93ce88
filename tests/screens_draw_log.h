// A drawing log for the screen tests: every text, sprite and flip a
// section makes, in order, with the size and colour each text had.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "media/draw_log.h"

namespace kirruvat::testing {

class RecordedDrawing final : public media::DrawLog {
 public:
  struct TextCall {
    int X = 0, Y = 0, Size = 0;
    media::TColor Color = 0;
    std::string Text;
  };
  struct SpriteCall {
    int Item = 0, Pattern = 0, X = 0, Y = 0;
  };

  void Fill() override { ++Fills; }
  void Draw(int item, int pattern, int x, int y) override { Sprites.push_back({item, pattern, x, y}); }
  void Text(int x, int y, int size, media::TColor color, std::string_view text) override {
    Texts.push_back({x, y, size, color, std::string(text)});
  }
  void RoundRect(int, int, int, int, int, int, media::TColor) override {}
  void Flip() override { ++Flips; }

  void Clear() { *this = RecordedDrawing(); }
  [[nodiscard]] std::vector<TextCall> TextsOf(std::string_view text) const {
    std::vector<TextCall> found;
    for (const TextCall& t : Texts)
      if (t.Text == text) found.push_back(t);
    return found;
  }

  std::vector<TextCall> Texts;
  std::vector<SpriteCall> Sprites;
  int Fills = 0;
  int Flips = 0;
};

}  // namespace kirruvat::testing
