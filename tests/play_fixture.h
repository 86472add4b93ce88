// Shared by the play tests: a game put straight into play on a board set
// up by hand, and a recorder of the drawing calls of a frame.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/draw_log.h"
#include "shell/form.h"
#include "support/headless_game.h"

namespace kirruvat::testing {

struct DrawCall {
  int Item, Pattern, X, Y;
  friend bool operator==(const DrawCall&, const DrawCall&) = default;
};
struct TextCall {
  int X, Y, Size;
  media::TColor Color;
  std::string Text;
};
struct RectCall {
  int X1, Y1, X2, Y2, X3, Y3;
  media::TColor Brush;
  friend bool operator==(const RectCall&, const RectCall&) = default;
};

class RecordingLog final : public media::DrawLog {
 public:
  void Fill() override { ++Fills; }
  void Draw(int item, int pattern, int x, int y) override { Draws.push_back({item, pattern, x, y}); }
  void Text(int x, int y, int size, media::TColor color, std::string_view text) override {
    Texts.push_back({x, y, size, color, std::string(text)});
  }
  void RoundRect(int x1, int y1, int x2, int y2, int x3, int y3, media::TColor brush) override {
    Rects.push_back({x1, y1, x2, y2, x3, y3, brush});
  }
  void Flip() override { ++Flips; }

  void Clear() { *this = RecordingLog{}; }
  [[nodiscard]] std::vector<DrawCall> DrawsOf(int item) const {
    std::vector<DrawCall> out;
    for (const DrawCall& d : Draws) {
      if (d.Item == item) out.push_back(d);
    }
    return out;
  }
  [[nodiscard]] const TextCall* FindText(const std::string& text) const {
    for (const TextCall& t : Texts) {
      if (t.Text == text) return &t;
    }
    return nullptr;
  }

  int Fills = 0, Flips = 0;
  std::vector<DrawCall> Draws;
  std::vector<TextCall> Texts;
  std::vector<RectCall> Rects;
};

// The game in play at level 1, normal mode, full time, on a board of
// blue panels (code 2), the monk on the grid point of cell (c, r) walking
// right; nothing held.
class PlayFixture : public ::testing::Test {
 protected:
  PlayFixture() {
    core::GameVariables& g = game.Game();
    g.GameState = core::gsPlay;
    g.Mode = 1;
    g.Level = 1;
    g.Ticks = 60000;
    g.Board.fill(2);
    g.VanishTicks.fill(0);
    g.LastColor = 0;
    g.ChainLength = 0;
    g.BobPhase = 0;
    g.BobRising = true;
    PlaceMonk(5, 4, core::mdRight);
    game.Form->DXDraw1.Surface.Log = &log;
  }
  ~PlayFixture() override { game.Form->DXDraw1.Surface.Log = nullptr; }

  void PlaceMonk(int c, int r, std::int32_t dir) {
    game.Game().MonkX = 8 + 48 * c;
    game.Game().MonkY = 30 + 48 * r;
    game.Game().MonkDir = dir;
  }
  std::uint8_t& Cell(int c, int r) { return game.Game().Board[static_cast<std::size_t>(core::CellIndex(c, r))]; }

  HeadlessGame game;
  RecordingLog log;
};

}  // namespace kirruvat::testing
