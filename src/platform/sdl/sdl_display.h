// The display through SDL2: desktop full-screen with the frame centred at
// the largest whole scale, or a 640 x 480 window; presentation paced to
// the display's refresh, at about 60 frames per second on faster displays.
#pragma once

#include <cstdint>

#include "platform/display.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace kirruvat::platform::sdl {

// Puts a 640 x 480 frame on a `width` x `height` picture of the same pixel
// layout as the display's renderer shows it: centred at the largest whole
// scale that fits (as SDL places its logical size), `black` around it.
// False, and nothing written, when the picture is smaller than the frame.
bool PutFrameCentred(const std::uint32_t* frame, int framePitch, std::uint8_t* target, int targetPitch, int width,
                     int height, std::uint32_t black);

class SdlDisplay final : public Display {
 public:
  SdlDisplay() = default;
  ~SdlDisplay() override;
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;

  PixelFormat Open(bool fullScreen) override;
  void Close() override;
  bool Usable() override;
  void Present(const std::uint32_t* pixels, int pitch) override;

  [[nodiscard]] SDL_Window* Window() const { return Screen; }
  // Vertical blanks per presented frame (1, or more above 75 Hz).
  [[nodiscard]] int BlanksPerFrame() const { return Blanks; }
  [[nodiscard]] int RefreshRate() const { return Hz; }

  // Whole number of refreshes per frame that brings a display at `hz`
  // closest to 60 frames per second; 1 up to 75 Hz.
  static int BlanksFor(int hz);

  // Off only for measuring the present itself.
  bool Paced = true;

  // The window's icon, `size` x `size` pixels as bytes R, G, B, A, shown
  // from the window's creation on. The pixels must outlive the display.
  void SetIcon(const std::uint8_t* rgba, int size) {
    IconPixels = rgba;
    IconSize = size;
  }

 private:
  void CreateWindow(bool fullScreen);
  void WaitUntil(std::uint64_t micros);
  // The two ways a frame reaches the screen; the first may decline. The
  // texture is made only for the second.
  bool CopyToWindow(const std::uint32_t* pixels, int pitch);
  void CopyThroughTexture(const std::uint32_t* pixels, int pitch);

  const std::uint8_t* IconPixels = nullptr;
  int IconSize = 0;
  SDL_Window* Screen = nullptr;
  SDL_Renderer* Renderer = nullptr;
  SDL_Texture* Frame = nullptr;
  std::uint32_t TextureFormat = 0;
  bool SoftwareRenderer = false;
  PixelFormat Layout{};
  bool IsOpen = false;
  int Hz = 60;
  int Blanks = 1;
  // Pacing: when the last frame was shown, and whether the renderer's
  // present really waits for the vertical blank.
  std::uint64_t LastShown = 0;
  bool VsyncWaits = false;
  int WaitingPresents = 0;
  int MeasuredPresents = 0;
};

}  // namespace kirruvat::platform::sdl
