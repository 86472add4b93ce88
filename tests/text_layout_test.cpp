// The row primitives against their one-pixel-at-a-time meaning, in the
// vector and the portable form, and laid-out texts against the same texts
// drawn glyph by glyph.
#include "media/text_layout.h"

#include <gtest/gtest.h>
#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "media/canvas.h"
#include "media/pixel_rows.h"

namespace kirruvat {
namespace {

// Each case runs on every instruction set the build compiled the vector
// forms for and this processor has: on a machine with the widest of them,
// every narrower one is checked too.
class Rows : public ::testing::TestWithParam<std::int64_t> {
 protected:
  void SetUp() override { hwy::SetSupportedTargetsForTest(GetParam()); }
  void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

std::vector<std::uint32_t> Noise(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint32_t> pixels(count);
  for (std::uint32_t& p : pixels) p = random();
  return pixels;
}

TEST_P(Rows, FillSetsExactlyItsPixelsForEveryKindOfValue) {
  for (const std::uint32_t value : {0U, 0xFFFFFFFFU, 0xFF000000U, 0x00336699U}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{640 * 480}}) {
      std::vector<std::uint32_t> pixels(count + 2, 0x12345678U);
      media::FillPixels(pixels.data() + 1, count, value);
      EXPECT_EQ(pixels.front(), 0x12345678U);
      EXPECT_EQ(pixels.back(), 0x12345678U);
      for (std::size_t i = 1; i <= count; ++i) ASSERT_EQ(pixels[i], value) << count;
    }
  }
}

TEST_P(Rows, CopyTakesEachRowAtItsPitchAndNothingBeside) {
  const std::vector<std::uint32_t> source = Noise(60 * 20, 1);
  for (const int width : {48, 47, 50, 1}) {
    std::vector<std::uint32_t> out(100 * 12, 7U);
    media::CopyRows(out.data() + 101, 100, source.data() + 3, 60, width, 10);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 100; ++x) {
        const bool inside = y >= 1 && y <= 10 && x >= 1 && x < 1 + width;
        const std::uint32_t expected = inside ? source[static_cast<std::size_t>((y - 1) * 60 + 3 + x - 1)] : 7U;
        ASSERT_EQ(out[static_cast<std::size_t>(y * 100 + x)], expected) << width << " at " << x << "," << y;
      }
    }
  }
}

TEST_P(Rows, KeyedCopyLeavesTheKeysPixelsAndNothingBeside) {
  std::vector<std::uint32_t> source = Noise(60 * 20, 4);
  for (std::size_t i = 0; i < source.size(); i += 3) source[i] = 0x0000FF00U;  // the key
  for (const int width : {50, 17, 16, 1}) {
    const std::vector<std::uint32_t> before = Noise(100 * 12, 5);
    std::vector<std::uint32_t> out = before;
    media::CopyKeyedRows(out.data() + 101, 100, source.data() + 3, 60, width, 10, 0x0000FF00U);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 100; ++x) {
        const auto at = static_cast<std::size_t>(y * 100 + x);
        std::uint32_t expected = before[at];
        if (y >= 1 && y <= 10 && x >= 1 && x < 1 + width) {
          const std::uint32_t s = source[static_cast<std::size_t>((y - 1) * 60 + 3 + x - 1)];
          if (s != 0x0000FF00U) expected = s;
        }
        ASSERT_EQ(out[at], expected) << width << " at " << x << "," << y;
      }
    }
  }
}

TEST_P(Rows, BlendIsThePixelBlendAtEveryLengthAndCoverage) {
  std::mt19937 random(2);
  for (const bool plain : {false, true}) {
    for (std::size_t count = 0; count <= 41; ++count) {
      std::vector<std::uint8_t> coverage(count);
      // Whole blocks of nothing and of everything among mixed ones.
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t kind = (i / 8) % 3;
        const std::uint32_t c = kind == 0 ? random() % 256 : kind == 1 ? 0 : 255;
        coverage[i] = static_cast<std::uint8_t>(plain ? (c >= 128 ? 255 : 0) : c);
      }
      const std::vector<std::uint32_t> before = Noise(count + 1, static_cast<std::uint32_t>(count));
      // One row alone, and the same row as a run two pixels on, followed
      // by the slack a frame keeps for the vector path's whole blocks.
      std::vector<std::uint32_t> row = before;
      media::BlendRow(row.data(), coverage.data(), count, 0x80C0FF10U, plain);
      std::vector<std::uint32_t> run(count + 3 + media::FrameSlack, 9U);
      std::copy(before.begin(), before.end() - 1, run.begin() + 2);
      const media::CoverageRun runs[] = {{2, static_cast<std::uint16_t>(count), 0}};
      std::vector<media::CoverageBlock> blocks;
      std::vector<std::uint32_t> weights;
      const int lanes = media::BlockLanes();
      if (lanes != 0) media::AppendCoverageBlocks(runs, coverage.data(), lanes, blocks, weights);
      media::BlendRuns(run.data(), 0, {runs, coverage.data(), blocks, weights.data(), lanes}, 0x80C0FF10U, plain);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t expected =
            coverage[i] == 0 ? before[i] : media::BlendPixel(0x80C0FF10U, before[i], coverage[i]);
        ASSERT_EQ(row[i], expected) << count << " at " << i;
        ASSERT_EQ(run[i + 2], expected) << count << " at " << i;
      }
      EXPECT_EQ(row[count], before[count]);
      EXPECT_EQ(run[1], 9U);
      for (std::size_t i = count + 2; i < run.size(); ++i) ASSERT_EQ(run[i], 9U) << count << " at " << i;
    }
  }
}

// A text without blended pixels is drawn by stores alone: runs of every
// length, one pixel apart and at the row's very end, take the colour and
// leave every pixel beside them as it was.
TEST_P(Rows, FilledSpansSetTheirPixelsAndNoOthers) {
  std::vector<std::uint8_t> coverage;
  for (int length = 1; length <= 40; ++length) {
    coverage.insert(coverage.end(), static_cast<std::size_t>(length), 255);
    coverage.push_back(0);
  }
  coverage.pop_back();  // the last run ends the row
  const media::CoverageRun runs[] = {{1, static_cast<std::uint16_t>(coverage.size()), 0}};
  const media::FilledSpans spans = media::MakeFilledSpans(runs, coverage.data());
  EXPECT_EQ(spans.Spans.size(), 40U);
  const std::vector<std::uint32_t> before = Noise(coverage.size() + 2, 6);
  std::vector<std::uint32_t> out = before;
  media::FillSpans(out.data(), 0, spans, 0x80C0FF10U);
  EXPECT_EQ(out.front(), before.front());
  EXPECT_EQ(out.back(), before.back());
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    ASSERT_EQ(out[i + 1], coverage[i] == 255 ? 0x80C0FF10U : before[i + 1]) << "at " << i;
  }
}

// Every coverage against channels at their ends and beside the middle,
// where a blend computed in narrower steps would saturate or round off.
TEST_P(Rows, BlendIsExactAtEveryCoverageWithChannelsAtTheirEnds) {
  constexpr std::array<std::uint32_t, 5> values = {0x00000000U, 0xFFFFFFFFU, 0x80FF007FU, 0x7F00FF80U, 0x01FE8081U};
  std::array<std::uint8_t, 256> coverage{};
  for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<std::uint8_t>(i);
  const media::CoverageRun runs[] = {{0, 256, 0}};
  std::vector<media::CoverageBlock> blocks;
  std::vector<std::uint32_t> weights;
  const int lanes = media::BlockLanes();
  if (lanes != 0) media::AppendCoverageBlocks(runs, coverage.data(), lanes, blocks, weights);
  for (const std::uint32_t pixel : values) {
    for (std::size_t shift = 0; shift < values.size(); ++shift) {
      std::vector<std::uint32_t> before(256);
      for (std::size_t i = 0; i < before.size(); ++i) before[i] = values[(i + shift) % values.size()];
      std::vector<std::uint32_t> out = before;
      out.resize(before.size() + media::FrameSlack);
      media::BlendRuns(out.data(), 0, {runs, coverage.data(), blocks, weights.data(), lanes}, pixel, false);
      for (std::size_t i = 0; i < before.size(); ++i) {
        const std::uint32_t expected = i == 0 ? before[i] : media::BlendPixel(pixel, before[i], coverage[i]);
        ASSERT_EQ(out[i], expected) << std::hex << pixel << " over " << before[i] << std::dec << " at coverage " << i;
      }
    }
  }
}

TEST(BlendPixel, EndsAreExactAndTheMiddleIsTheByteWiseMix) {
  EXPECT_EQ(media::BlendPixel(0x11223344U, 0xAABBCCDDU, 0), 0xAABBCCDDU);
  EXPECT_EQ(media::BlendPixel(0x11223344U, 0xAABBCCDDU, 255), 0x11223344U);
  EXPECT_EQ(media::BlendPixel(0x11223344U, 0x11223344U, 77), 0x11223344U);
  EXPECT_EQ(media::BlendPixel(0x00FF0000U, 0x0000FF00U, 128), 0x00807E00U);
}

INSTANTIATE_TEST_SUITE_P(EveryTarget, Rows, ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         [](const auto& test) { return std::string(hwy::TargetName(test.param)); });

// A face of three made-up glyphs that overlap their neighbours: 'a' is 6
// wide with an advance of 3 and soft edges on both sides, 'b' a 21-wide bar
// of mixed coverage, and the pair "aa" kerns by -1.
class OverlappingFont : public platform::FontSource {
 public:
  platform::GlyphImage Render(char32_t codepoint, int, bool smooth) override {
    platform::GlyphImage g;
    g.Top = 2;
    if (codepoint == U'a') {
      g.Width = 6;
      g.Height = 4;
      g.Advance = 3;
      g.Left = -1;
      g.Coverage = {0, 90, 255, 255, 90, 0, 40, 200, 255, 255, 200, 40, 0, 128, 127, 255, 1, 0, 60, 0, 0, 0, 0, 254};
    } else if (codepoint == U'b') {
      g.Width = 21;
      g.Height = 3;
      g.Advance = 19;
      for (int i = 0; i < 63; ++i) g.Coverage.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? 255 : i * 37 % 256));
    } else {
      g.Advance = 4;  // a space
    }
    if (!smooth) {
      for (std::uint8_t& c : g.Coverage) c = c >= 128 ? 255 : 0;
    }
    return g;
  }
  int Kerning(char32_t left, char32_t right, int) override { return left == U'a' && right == U'a' ? -1 : 0; }
  int CellHeight(int pixelHeight) override { return pixelHeight; }
};

std::vector<std::uint32_t> DrawnText(bool prepared, bool plain, int x, int y, const char* text) {
  OverlappingFont font;
  media::GlyphCache glyphs(font);
  media::FrameSurface surface;
  surface.Mapper = media::ColorMapper(platform::PixelFormat{16, 8, 0, 0xFF000000U}, nullptr);
  const std::vector<std::uint32_t> background = Noise(640 * 480, 3);
  std::memcpy(surface.Row(0), background.data(), background.size() * sizeof(std::uint32_t));
  media::TCanvas canvas(surface, glyphs);
  canvas.PlainText = plain;
  canvas.SetBrushStyle(media::bsClear);
  canvas.SetFontSize(20);
  canvas.SetFontColor(0x3366CC);
  if (prepared) glyphs.Prepare(20, !plain, text);
  canvas.TextOut(x, y, text);
  return {surface.Data(), surface.Data() + 640 * 480};
}

// Inside, touching each edge (a stretch's block of eight must turn back
// before the right edge), and partly off the surface (drawn glyph by glyph).
TEST_P(Rows, LaidOutTextDrawsWhatItsGlyphsDraw) {
  const std::array<std::pair<int, int>, 6> places = {
      {{100, 100}, {1, 0}, {640 - 50, 480 - 6}, {639 - 48, 3}, {-5, 200}, {620, 478}}};
  for (const bool plain : {false, true}) {
    for (const auto& [x, y] : places) {
      for (const char* text : {"aaaa b aab", "a", "ba a"}) {
        ASSERT_EQ(DrawnText(true, plain, x, y, text), DrawnText(false, plain, x, y, text))
            << text << " at " << x << "," << y << (plain ? " plain" : " smooth");
      }
    }
  }
}

TEST(TextLayout, BlendsOnBlendsKeepTheirOrderAndFillsAbsorbThem) {
  // Two glyphs: the second blends twice over the first's edge and fills
  // one pixel the first only blended.
  const std::array<std::uint8_t, 3> first = {100, 200, 0};
  const std::array<std::uint8_t, 3> second = {50, 255, 30};
  media::TextLayoutBuilder builder;
  builder.Add(0, 0, 3, 1, first.data(), false);
  builder.Add(0, 0, 3, 1, second.data(), false);
  const media::TextLayout layout = builder.Finish("x");
  ASSERT_EQ(layout.Overlaps.size(), 1U);
  EXPECT_EQ(layout.Overlaps[0].At, 0);
  EXPECT_EQ(layout.Overlaps[0].Coverage, 50);
  EXPECT_EQ(layout.Left, 0);
  EXPECT_EQ(layout.Right, 3);
  EXPECT_TRUE(layout.Inside(0, 0));
  EXPECT_FALSE(layout.Inside(638, 0));
  EXPECT_FALSE(layout.Inside(0, -1));
}

}  // namespace
}  // namespace kirruvat
