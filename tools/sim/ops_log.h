// The drawing-operation log: every fill, sprite draw, text, rounded
// rectangle and flip the game makes in a frame call, one JSON line each.
#pragma once

#include <cstdint>
#include <string>

#include "media/draw_log.h"
#include "trace.h"

namespace kirruvat::sim {

class OpsLog final : public media::DrawLog {
 public:
  explicit OpsLog(LineOutput& out) : Out(out) {}

  // The frame call the next operations belong to.
  std::uint64_t FrameCall = 0;

  void Fill() override;
  void Draw(int item, int pattern, int x, int y) override;
  void Text(int x, int y, int size, media::TColor color, std::string_view text) override;
  void RoundRect(int x1, int y1, int x2, int y2, int x3, int y3, media::TColor brush) override;
  void Flip() override;

 private:
  void Begin(std::string_view op);
  void Field(std::string_view key, std::int64_t value);
  void End();
  LineOutput& Out;
  std::string Line;
};

}  // namespace kirruvat::sim
