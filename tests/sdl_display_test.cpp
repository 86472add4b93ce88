// The SDL display under the dummy video driver: what a present puts on the
// screen is the frame, pixel for pixel, however it gets there.
#include "platform/sdl/sdl_display.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace kirruvat {
namespace {

using platform::sdl::SdlDisplay;

class SdlDisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

// What the renderer shows, read back in the frame's own layout.
std::vector<std::uint32_t> Shown(const SdlDisplay& display, const platform::PixelFormat& layout) {
  std::vector<std::uint32_t> pixels(640 * 480);
  SDL_Renderer* renderer = SDL_GetRenderer(display.Window());
  const Uint32 format = SDL_MasksToPixelFormatEnum(32, 0xFFU << layout.RedShift, 0xFFU << layout.GreenShift,
                                                   0xFFU << layout.BlueShift, layout.OpaqueBits);
  EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, format, pixels.data(), 640 * 4), 0) << SDL_GetError();
  return pixels;
}

TEST_F(SdlDisplayTest, EveryPresentShowsTheWholeFrame) {
  SdlDisplay display;
  display.Paced = false;
  const platform::PixelFormat layout = display.Open(false);
  std::mt19937 random(5);
  for (int frame = 0; frame < 3; ++frame) {
    std::vector<std::uint32_t> pixels(640 * 480);
    for (std::uint32_t& p : pixels) p = (random() & 0x00FFFFFFU) | layout.OpaqueBits;
    display.Present(pixels.data(), 640 * 4);
    ASSERT_EQ(Shown(display, layout), pixels) << "frame " << frame;
  }
}

}  // namespace
}  // namespace kirruvat
