// The screen side of the display: taking the screen in one of the two
// configurations, telling whether it can be drawn to, and presenting a
// finished frame. The frame itself is drawn by the game in memory.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kirruvat::platform {

// A 32-bit pixel layout: each channel is an 8-bit field at the given shift.
struct PixelFormat {
  int RedShift = 16;
  int GreenShift = 8;
  int BlueShift = 0;
  std::uint32_t OpaqueBits = 0;  // bits always set (an alpha channel, if any)

  [[nodiscard]] constexpr std::uint32_t Pack(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    return (std::uint32_t{r} << RedShift) | (std::uint32_t{g} << GreenShift) | (std::uint32_t{b} << BlueShift) |
           OpaqueBits;
  }
  [[nodiscard]] constexpr std::uint8_t Red(std::uint32_t p) const { return static_cast<std::uint8_t>(p >> RedShift); }
  [[nodiscard]] constexpr std::uint8_t Green(std::uint32_t p) const {
    return static_cast<std::uint8_t>(p >> GreenShift);
  }
  [[nodiscard]] constexpr std::uint8_t Blue(std::uint32_t p) const { return static_cast<std::uint8_t>(p >> BlueShift); }
};

// Raised when the screen cannot be taken; the message is ready for the error box.
class DisplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Display {
 public:
  virtual ~Display() = default;

  // Takes the screen: full-screen, or a 640 x 480 window centred on the
  // desktop. Throws DisplayError when it cannot. Returns the layout the
  // frame must be kept in so that presenting is a plain copy.
  virtual PixelFormat Open(bool fullScreen) = 0;
  // Gives the screen back. Safe to call when not open.
  virtual void Close() = 0;
  // True while a presented frame would be seen (not minimised or hidden).
  [[nodiscard]] virtual bool Usable() = 0;
  // Waits for the next vertical blank and shows the frame: 640 x 480
  // pixels, `pitch` bytes per row, in the layout Open returned.
  virtual void Present(const std::uint32_t* pixels, int pitch) = 0;
};

}  // namespace kirruvat::platform
