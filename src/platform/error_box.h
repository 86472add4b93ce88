// A modal message with an error icon and an OK button.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kirruvat::platform {

class ErrorBox {
 public:
  virtual ~ErrorBox() = default;
  virtual void Show(const std::string& title, const std::string& text) = 0;
};

// The inside of an error box as the game draws it in its own face, so
// that the platform only has to show it: no system font is relied on.
struct BoxPicture {
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Pixels;  // Width * Height, 0x00RRGGBB, top row first
  // The OK button, in picture pixels.
  int ButtonX = 0, ButtonY = 0, ButtonWidth = 0, ButtonHeight = 0;
};

class BoxPainter {
 public:
  virtual ~BoxPainter() = default;
  [[nodiscard]] virtual BoxPicture Paint(const std::string& text) = 0;
};

}  // namespace kirruvat::platform
