// The SDL display under the dummy video driver: what a present puts on the
// screen is the frame, pixel for pixel, however it gets there, at the
// scale and place SDL's own renderer would give it.
#include "platform/sdl/sdl_display.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kirruvat {
namespace {

using platform::sdl::SdlDisplay;

// Starts SDL's video subsystem once for the whole suite and stops it after the last test. Each
// test's display is a local object, so it is gone before the subsystem stops.
class SdlDisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must come before the video subsystem starts, because SDL picks its driver then. The final 0
    // keeps a driver already named in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

// What the renderer shows, read back in the frame's own layout.
std::vector<std::uint32_t> Shown(const SdlDisplay& display, const platform::PixelFormat& layout) {
  std::vector<std::uint32_t> pixels(640 * 480);
  SDL_Renderer* renderer = SDL_GetRenderer(display.Window());
  // Builds the SDL format from the layout's shifts, eight bits per channel, with the opaque bits
  // as the alpha mask. The pixels read back can then be compared as whole words.
  const Uint32 format = SDL_MasksToPixelFormatEnum(32, 0xFFU << layout.RedShift, 0xFFU << layout.GreenShift,
                                                   0xFFU << layout.BlueShift, layout.OpaqueBits);
  // A non-fatal check, as the fatal ones can only be used in functions that return void.
  EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, format, pixels.data(), 640 * 4), 0) << SDL_GetError();
  return pixels;
}

TEST_F(SdlDisplayTest, EveryPresentShowsTheWholeFrame) {
  SdlDisplay display;
  display.Paced = false;
  const platform::PixelFormat layout = display.Open(false);
  // A fixed seed makes the same pixels on every run, so a failure can be repeated.
  std::mt19937 random(5);
  // The generator runs on between frames, so each picture differs and one left over from the
  // previous present would be noticed.
  for (int frame = 0; frame < 3; ++frame) {
    std::vector<std::uint32_t> pixels(640 * 480);
    // The opaque bits are set because the comparison covers all 32 bits of a pixel.
    for (std::uint32_t& p : pixels) p = (random() & 0x00FFFFFFU) | layout.OpaqueBits;
    display.Present(pixels.data(), 640 * 4);
    ASSERT_EQ(Shown(display, layout), pixels) << "frame " << frame;
  }
}

TEST_F(SdlDisplayTest, FullScreenShowsTheFrameCentredWithBlackAround) {
  SdlDisplay display;
  display.Paced = false;
  const platform::PixelFormat layout = display.Open(true);
  std::vector<std::uint32_t> pixels(640 * 480);
  std::mt19937 random(7);
  for (std::uint32_t& p : pixels) p = (random() & 0x00FFFFFFU) | layout.OpaqueBits;
  display.Present(pixels.data(), 640 * 4);
  SDL_Renderer* renderer = SDL_GetRenderer(display.Window());
  int width = 0, height = 0;
  ASSERT_EQ(SDL_GetRendererOutputSize(renderer, &width, &height), 0);
  // Without a wider output there would be no border at the sides to check.
  ASSERT_GT(width, 640) << "the dummy desktop is larger than the frame";
  SDL_Rect viewport;
  // The viewport gives the frame's place on the output, and must be read before it is reset below.
  SDL_RenderGetViewport(renderer, &viewport);
  std::vector<std::uint32_t> whole(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const Uint32 format = SDL_MasksToPixelFormatEnum(32, 0xFFU << layout.RedShift, 0xFFU << layout.GreenShift,
                                                   0xFFU << layout.BlueShift, layout.OpaqueBits);
  // With the viewport back on the whole output and the logical size off, the read covers the
  // borders too and works in real pixels.
  SDL_RenderSetViewport(renderer, nullptr);
  SDL_RenderSetLogicalSize(renderer, 0, 0);
  ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, format, whole.data(), width * 4), 0) << SDL_GetError();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // This takes the frame at a scale of one. On a 1024 by 768 output it would lie at (192,
      // 144), with borders on all four sides.
      const bool inside = x >= viewport.x && x < viewport.x + 640 && y >= viewport.y && y < viewport.y + 480;
      const std::uint32_t expected =
          inside ? pixels[static_cast<std::size_t>(y - viewport.y) * 640 + static_cast<std::size_t>(x - viewport.x)]
                 : layout.OpaqueBits;
      ASSERT_EQ(whole[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)],
                expected)
          << "at " << x << "," << y;
    }
  }
}

// The frame put straight on a window's picture matches SDL's software
// renderer drawing it through a texture at the display's logical size and
// whole scale, for screens of every shape.
TEST(PutFrameCentred, MatchesSdlsSoftwareRenderer) {
  // This test draws only into memory, through a software renderer, so it does not need the
  // fixture's video driver.
  std::vector<std::uint32_t> frame(640 * 480);
  std::mt19937 random(9);
  // The top byte stays zero because this pixel format does not use it, while the comparison below
  // does include it.
  for (std::uint32_t& p : frame) p = random() & 0x00FFFFFFU;
  // The sizes cover several scales. 1920 by 1080 allows a scale of 2, so the picture is 1280 by
  // 960 at (320, 60); 2560 by 1440 allows 3; 700 by 1000 stays at 1, limited by its width.
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{
           {640, 480}, {1024, 768}, {1280, 960}, {1366, 768}, {1920, 1080}, {1280, 1024}, {2560, 1440}, {700, 1000}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    SDL_RenderSetLogicalSize(renderer, 640, 480);
    SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, 640, 480);
    SDL_UpdateTexture(texture, nullptr, frame.data(), 640 * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    // Clearing to black first gives the reference its borders.
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    // SDL may queue drawing commands, so the present has to come before the surface's pixels are
    // read.
    SDL_RenderPresent(renderer);
    std::vector<std::uint32_t> sdl(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Copied row by row, because a surface's pitch may be larger than its width times four.
    for (int y = 0; y < height; ++y) {
      std::memcpy(&sdl[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)],
                  static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch,
                  static_cast<std::size_t>(width) * 4);
    }
    // The filler has a non-zero top byte, which no pixel of the frame has, so a pixel left
    // unwritten, border included, shows as a difference.
    std::vector<std::uint32_t> ours(sdl.size(), 0x12345678U);
    ASSERT_TRUE(platform::sdl::PutFrameCentred(frame.data(), 640 * 4, reinterpret_cast<std::uint8_t*>(ours.data()),
                                               width * 4, width, height, 0));
    // Compared as one condition, so a failure prints no pixels; the trace above names the screen
    // size.
    EXPECT_TRUE(ours == sdl);
    SDL_DestroyTexture(texture);
    // The software renderer draws into the surface without owning it, so the surface is freed
    // after it.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  // A screen smaller than the frame has no whole scale that fits: the call must return false, and
  // the first pixel must keep its value.
  std::vector<std::uint32_t> small(600 * 400, 1);
  EXPECT_FALSE(platform::sdl::PutFrameCentred(frame.data(), 640 * 4, reinterpret_cast<std::uint8_t*>(small.data()),
                                              600 * 4, 600, 400, 0));
  EXPECT_EQ(small[0], 1U);
}

}  // namespace
}  // namespace kirruvat
