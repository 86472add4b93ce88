// The floor every frame is measured against, and the cost of the basic
// drawing operations on the frame surface.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "media/canvas.h"
#include "media/pixel_rows.h"
#include "media/surface.h"
#include "platform/headless/headless_platform.h"

namespace {

using namespace kirruvat;

constexpr platform::PixelFormat Xrgb{16, 8, 0, 0xFF000000U};

// Clearing the surface and copying 117 opaque 48 x 52 rectangles with the
// fastest clear and row copy there are: the least a board frame can cost.
// BM_Floor copies one tile again and again, which stays in the first-level
// cache; BM_FloorPanels deals six tiles over the board, as a board reads
// several panel pictures, to show what that reading adds.
void FloorFrame(benchmark::State& state, int tiles) {
  media::FrameSurface surface;
  surface.Mapper = media::ColorMapper(Xrgb, nullptr);
  std::vector<std::vector<std::uint32_t>> tile;
  for (int t = 0; t < tiles; ++t) tile.emplace_back(48 * 52, 0x00336699U + static_cast<std::uint32_t>(t));
  for (auto _ : state) {
    surface.Fill();
    for (int c = 0; c < 13; ++c) {
      for (int r = 0; r < 9; ++r) {
        const int x = 8 + 48 * c;
        const int y = 48 + 48 * r;
        const auto& from = tile[static_cast<std::size_t>((c * 9 + r) % tiles)];
        media::CopyRows(surface.Row(y) + x, media::ScreenWidth, from.data(), 48, 48,
                        std::min(52, media::ScreenHeight - y));
      }
    }
    benchmark::DoNotOptimize(surface.Row(0));
    benchmark::ClobberMemory();
  }
}
void BM_Floor(benchmark::State& state) { FloorFrame(state, 1); }
BENCHMARK(BM_Floor);
void BM_FloorPanels(benchmark::State& state) { FloorFrame(state, 6); }
BENCHMARK(BM_FloorPanels);

// The same frame as the compiler makes it of a plain fill and fixed-size
// copies, for comparison with the floor.
void BM_FloorFill(benchmark::State& state) {
  media::FrameSurface surface;
  const std::uint32_t black = media::ColorMapper(Xrgb, nullptr).Pixel(media::Rgb{0, 0, 0});
  std::vector<std::uint32_t> tile(48 * 52, 0x00336699U);
  for (auto _ : state) {
    std::fill_n(surface.Row(0), std::size_t{media::ScreenWidth} * media::ScreenHeight, black);
    for (int c = 0; c < 13; ++c) {
      for (int r = 0; r < 9; ++r) {
        const int x = 8 + 48 * c;
        const int y = 48 + 48 * r;
        for (int row = 0; row < 52 && y + row < media::ScreenHeight; ++row) {
          std::memcpy(surface.Row(y + row) + x, tile.data() + row * 48, 48 * sizeof(std::uint32_t));
        }
      }
    }
    benchmark::DoNotOptimize(surface.Row(0));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FloorFill);

// One cached text 32 pixels high (size 24), blended in a colour.
void BM_TextBlit(benchmark::State& state) {
  media::FrameSurface surface;
  surface.Mapper = media::ColorMapper(Xrgb, nullptr);
  surface.Fill();
  media::GlyphCache glyphs(platform::headless::HeadlessPlatform::SharedFonts());
  media::TCanvas canvas(surface, glyphs);
  canvas.SetBrushStyle(media::bsClear);
  canvas.SetFontSize(24);
  canvas.SetFontColor(0xFFFFFF);
  canvas.TextOut(140, 150, "Grand Hi-Score");  // warm the cache
  for (auto _ : state) {
    canvas.TextOut(140, 150, "Grand Hi-Score");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TextBlit);

}  // namespace
