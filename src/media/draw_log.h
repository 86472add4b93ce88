// An observer of every drawing call, for the headless runner's log. The
// game runs with none.
#pragma once

#include <cstdint>
#include <string_view>

#include "media/color.h"

namespace kirruvat::media {

class DrawLog {
 public:
  virtual ~DrawLog() = default;
  virtual void Fill() = 0;
  virtual void Draw(int item, int pattern, int x, int y) = 0;
  virtual void Text(int x, int y, int size, TColor color, std::string_view text) = 0;
  virtual void RoundRect(int x1, int y1, int x2, int y2, int x3, int y3, TColor brush) = 0;
  virtual void Flip() = 0;
};

}  // namespace kirruvat::media
