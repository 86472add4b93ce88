// The primitives every frame is made of: filling a run of pixels with one
// value, copying rows of pixels and drawing a row of text coverage. The
// vector forms are written once, for every instruction set the build
// targets, and the widest this processor has is chosen when first called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kirruvat::media {

// Sets `count` pixels from `out` on to `value`.
void FillPixels(std::uint32_t* out, std::size_t count, std::uint32_t value);

// Copies `rows` rows of `width` pixels, each `sourcePitch` pixels after the
// one before it in `source` and `outPitch` pixels in `out`. The panels'
// width is copied in vector registers of a known count; any other width (a
// sprite cut by the surface's edge) through memcpy.
void CopyRows(std::uint32_t* out, std::ptrdiff_t outPitch, const std::uint32_t* source, std::ptrdiff_t sourcePitch,
              int width, int rows);

// CopyRows, except that source pixels equal to `key` leave theirs as it is.
void CopyKeyedRows(std::uint32_t* out, std::ptrdiff_t outPitch, const std::uint32_t* source, std::ptrdiff_t sourcePitch,
                   int width, int rows, std::uint32_t key);

// Draws `count` pixels of one colour by their coverage 0..255: 0 leaves the
// pixel, 255 replaces it, anything between blends (BlendPixel). `plain`
// promises coverage of only 0 and 255.
void BlendRow(std::uint32_t* out, const std::uint8_t* coverage, std::size_t count, std::uint32_t pixel, bool plain);

// One row of coverage: `Length` pixels from `At` pixels after an origin on
// the surface, their coverage from `Coverage` on in a shared array.
struct CoverageRun {
  std::int32_t At = 0;
  std::uint16_t Length = 0;
  std::uint32_t Coverage = 0;
};

// The weight of a smoothed edge's coverage as the vector path takes it:
// a = coverage + coverage / 128 (0..256), once for each 16-bit half of a
// pixel. Coverage 255 gives 256, which takes the colour as it is, and 0
// gives 0, which leaves the pixel: one blend serves every lane of a block.
[[nodiscard]] constexpr std::uint32_t CoverageWeight(std::uint8_t coverage) {
  const std::uint32_t a = std::uint32_t{coverage} + (std::uint32_t{coverage} >> 7);
  return a | (a << 16);
}

// Up to MaxBlockLanes pixels from `At` pixels after an origin, as the
// vector path draws them: the `Inked` lanes take the colour or, where any
// is `Blended`, every lane is blended by its weight from `Weights` on in a
// shared array (CoverageWeight, 0 where not inked). A block with no lane
// blended has no weights.
struct CoverageBlock {
  std::int32_t At = 0;
  std::uint16_t Inked = 0;
  std::uint16_t Blended = 0;
  std::uint32_t Weights = 0;
};
constexpr int MaxBlockLanes = 16;  // the width of Inked and Blended

// The lanes of the blocks the vector path draws on this processor: its
// vectors' pixels (4 with 128-bit vectors, 8 with 256-bit and 16 with
// 512-bit ones), at most MaxBlockLanes.
[[nodiscard]] int BlockLanes();

// Covers the inked pixels (coverage not 0) of `runs`, which must come in
// order and not overlap, with the fewest blocks of `lanes` (1 to
// MaxBlockLanes): each starts at the first inked pixel the ones before
// leave.
void AppendCoverageBlocks(std::span<const CoverageRun> runs, const std::uint8_t* coverage, int lanes,
                          std::vector<CoverageBlock>& blocks, std::vector<std::uint32_t>& weights);

// A text's coverage in both forms the row paths draw: its runs with their
// coverage bytes, and the same pixels as blocks of `Lanes` with their
// weights. Blocks of a width the processor's path does not take (or none)
// are left for the runs.
struct CoverageRows {
  std::span<const CoverageRun> Runs;
  const std::uint8_t* Coverage = nullptr;
  std::span<const CoverageBlock> Blocks;
  const std::uint32_t* Weights = nullptr;
  int Lanes = 0;
};

// Pixels after the last one a block inks that its drawing may read and
// write back unchanged: a block's lanes must all be addressable, so every
// surface the blocks are drawn on is allocated with this many pixels more
// than its picture (PixelsWithSlack).
constexpr std::size_t FrameSlack = 16;
static_assert(FrameSlack >= MaxBlockLanes - 1, "a block's last lane must lie in the slack");
[[nodiscard]] constexpr std::size_t PixelsWithSlack(std::size_t pictured) { return pictured + FrameSlack; }

// BlendRow for each run, with the origin at `pixels[origin]`; every run
// must lie on the surface, and FrameSlack pixels must follow it.
void BlendRuns(std::uint32_t* pixels, std::ptrdiff_t origin, const CoverageRows& rows, std::uint32_t pixel, bool plain);

// A text whose every inked pixel takes its colour as it is (the full-screen
// look) needs no reads at all: its runs of inked pixels, grouped by length
// so that each group is drawn by stores of fixed widths that stay inside
// their run. The runs do not overlap, so their order does not matter.
struct FilledSpan {
  std::int32_t At = 0;
  std::uint16_t Length = 0;
};
struct FilledSpans {
  // Lengths 1, 2-3, 4-7, 8-16 and longer, one group after another:
  // Ends[g] is one past the last span of group g.
  static constexpr int Groups = 5;
  std::vector<FilledSpan> Spans;
  std::uint32_t Ends[Groups] = {};
};
// The spans of the inked pixels (coverage not 0, all of them 255) of
// `runs`, which must not overlap.
[[nodiscard]] FilledSpans MakeFilledSpans(std::span<const CoverageRun> runs, const std::uint8_t* coverage);
// Sets every pixel of the spans, from `pixels[origin]` on, to `pixel`.
void FillSpans(std::uint32_t* pixels, std::ptrdiff_t origin, const FilledSpans& spans, std::uint32_t pixel);

// The byte-wise blend of two pixels by coverage 0..255 that the text is
// drawn with; works for any 32-bit layout whose channels are whole bytes.
// MixPixel takes the weight 0..256 (a CoverageWeight's half) instead.
[[nodiscard]] inline std::uint32_t MixPixel(std::uint32_t src, std::uint32_t dst, std::uint32_t a) {
  const std::uint32_t b = 256 - a;
  const std::uint32_t rb = (((src & 0x00FF00FFU) * a + (dst & 0x00FF00FFU) * b) >> 8) & 0x00FF00FFU;
  const std::uint32_t ag = (((src >> 8) & 0x00FF00FFU) * a + ((dst >> 8) & 0x00FF00FFU) * b) & 0xFF00FF00U;
  return rb | ag;
}
[[nodiscard]] inline std::uint32_t BlendPixel(std::uint32_t src, std::uint32_t dst, std::uint32_t coverage) {
  return MixPixel(src, dst, coverage + (coverage >> 7));
}

}  // namespace kirruvat::media
