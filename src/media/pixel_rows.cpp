// One source for every instruction set: Highway compiles the vector forms
// below once per target the build takes (foreach_target includes this file
// again for each), and the exported tables call the widest the processor
// has. The browser build compiles its one static target alone.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "media/pixel_rows.cpp"
#include "media/pixel_rows.h"

#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#ifndef KIRRUVAT_PIXEL_ROWS_ONCE
#define KIRRUVAT_PIXEL_ROWS_ONCE
namespace kirruvat::media {
namespace {
// The width of the panels and of every opaque item of the catalogue.
constexpr int PanelWidth = 48;
}  // namespace
}  // namespace kirruvat::media
#endif

HWY_BEFORE_NAMESPACE();
namespace kirruvat::media::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The pixels of one vector, at most MaxBlockLanes: a block's lanes.
using Pixels = hn::CappedTag<std::uint32_t, MaxBlockLanes>;
using Channels = hn::Repartition<std::uint16_t, Pixels>;

// Where the processor has a cheap masked store (AVX-512), lanes are left
// by the mask alone; elsewhere a whole vector is read, mixed and written
// back, its other lanes as they were read, because the masked stores of
// AVX2 and older are slow on some processors.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
constexpr bool CheapMaskedStore = true;
#else
constexpr bool CheapMaskedStore = false;
#endif

int BlockLanesVector() { return static_cast<int>(hn::Lanes(Pixels())); }

// The panels' width in whole vectors, three loads before their stores: a
// fixed memcpy of this size compiles to a string move, which costs about
// twice as much per row. 48 pixels are a whole number of threes of every
// vector width up to MaxBlockLanes.
static_assert(PanelWidth % (3 * MaxBlockLanes) == 0);
void CopyPanelRowsVector(std::uint32_t* HWY_RESTRICT out, std::ptrdiff_t outPitch,
                         const std::uint32_t* HWY_RESTRICT source, std::ptrdiff_t sourcePitch, int rows) {
  const Pixels d;
  const std::size_t n = hn::Lanes(d);
  for (int row = 0; row < rows; ++row) {
    for (std::size_t i = 0; i < std::size_t{PanelWidth}; i += 3 * n) {
      const auto v0 = hn::LoadU(d, source + i);
      const auto v1 = hn::LoadU(d, source + i + n);
      const auto v2 = hn::LoadU(d, source + i + 2 * n);
      hn::StoreU(v0, d, out + i);
      hn::StoreU(v1, d, out + i + n);
      hn::StoreU(v2, d, out + i + 2 * n);
    }
    out += outPitch;
    source += sourcePitch;
  }
}

void CopyKeyedRowsVector(std::uint32_t* HWY_RESTRICT out, std::ptrdiff_t outPitch,
                         const std::uint32_t* HWY_RESTRICT source, std::ptrdiff_t sourcePitch, int width, int rows,
                         std::uint32_t key) {
  const Pixels d;
  const std::size_t n = hn::Lanes(d);
  const auto keys = hn::Set(d, key);
  const auto count = static_cast<std::size_t>(width);
  for (int row = 0; row < rows; ++row) {
    std::size_t i = 0;
    for (; i + n <= count; i += n) {
      const auto pixels = hn::LoadU(d, source + i);
      if constexpr (CheapMaskedStore) {
        hn::BlendedStore(pixels, hn::Ne(pixels, keys), d, out + i);
      } else {
        hn::StoreU(hn::IfThenElse(hn::Eq(pixels, keys), hn::LoadU(d, out + i), pixels), d, out + i);
      }
    }
    if (i < count) {
      // The row's last pixels: the sprite's row may end its picture, so
      // nothing after it is read.
      if constexpr (CheapMaskedStore) {
        const auto lanes = hn::FirstN(d, count - i);
        const auto pixels = hn::MaskedLoad(lanes, d, source + i);
        hn::BlendedStore(pixels, hn::And(lanes, hn::Ne(pixels, keys)), d, out + i);
      } else {
        for (; i < count; ++i) out[i] = source[i] == key ? out[i] : source[i];
      }
    }
    out += outPitch;
    source += sourcePitch;
  }
}

// A block at a time. Where no lane is blended, the inked lanes take the
// colour. Otherwise every lane is blended by its weight, which is
// BlendPixel exactly: its 32-bit products never carry from one channel's
// half into the other's, so they are the same as 16-bit products per
// channel; and s*a + d*(256-a), which fits 16 bits, equals
// d*256 + (s-d)*a computed modulo 2^16, one product instead of two. A
// weight of 256 gives the colour and 0 the pixel as it was, so filled and
// uninked lanes need no masks: without cheap masked stores, all of a
// block's lanes are read and written back (FrameSlack).
constexpr std::size_t PrefetchAhead = 20;
void DrawBlocksVector(std::uint32_t* HWY_RESTRICT pixels, std::ptrdiff_t origin, const CoverageBlock* blocks,
                      std::size_t count, const std::uint32_t* HWY_RESTRICT weights, std::uint32_t pixel) {
#if HWY_TARGET == HWY_SCALAR
  // One lane, whose halves cannot be taken apart as vectors.
  for (std::size_t k = 0; k < count; ++k) {
    std::uint32_t& out = pixels[origin + blocks[k].At];
    out = blocks[k].Blended == 0 ? pixel : MixPixel(pixel, out, weights[blocks[k].Weights] & 0xFFFFU);
  }
#else
  const Pixels d;
  const Channels d16;
  const auto src = hn::Set(d, pixel);
  const auto low = hn::Set(d16, std::uint16_t{0x00FF});
  const auto src16 = hn::BitCast(d16, src);
  const auto srcRb = hn::And(src16, low);
  const auto srcAg = hn::ShiftRight<8>(src16);
  for (std::size_t k = 0; k < count; ++k) {
    const CoverageBlock& block = blocks[k];
    std::uint32_t* at = pixels + (origin + block.At);
    // The frame's clear leaves most rows out of the first-level cache.
    if (k + PrefetchAhead < count) __builtin_prefetch(pixels + (origin + blocks[k + PrefetchAhead].At), 1);
    const std::uint8_t bits[8] = {static_cast<std::uint8_t>(block.Inked & 0xFFU),
                                  static_cast<std::uint8_t>(block.Inked >> 8)};
    const auto inked = hn::LoadMaskBits(d, bits);
    if (block.Blended == 0) {
      if constexpr (CheapMaskedStore) {
        hn::BlendedStore(src, inked, d, at);
      } else {
        hn::StoreU(hn::IfThenElse(inked, src, hn::LoadU(d, at)), d, at);
      }
      continue;
    }
    // The inked lanes alone where masks are cheap: a smoothed text drew
    // in about a seventh less time than with whole blocks.
    const auto a = hn::BitCast(d16, hn::LoadU(d, weights + block.Weights));
    const auto dst = hn::BitCast(d16, CheapMaskedStore ? hn::MaskedLoad(inked, d, at) : hn::LoadU(d, at));
    const auto dstRb = hn::And(dst, low);
    const auto dstAg = hn::ShiftRight<8>(dst);
    const auto rb = hn::ShiftRight<8>(hn::Add(hn::ShiftLeft<8>(dstRb), hn::Mul(hn::Sub(srcRb, dstRb), a)));
    const auto ag = hn::AndNot(low, hn::Add(hn::AndNot(low, dst), hn::Mul(hn::Sub(srcAg, dstAg), a)));
    const auto mixed = hn::BitCast(d, hn::Or(rb, ag));
    if constexpr (CheapMaskedStore) {
      hn::BlendedStore(mixed, inked, d, at);
    } else {
      hn::StoreU(mixed, d, at);
    }
  }
#endif
}

// Each group of spans in its own loop without a branch per span: a span
// is covered by stores of the group's width, the last from its end, which
// overlap where it is not a whole number of them.
template <class D>
HWY_INLINE void FillGroup(D d, std::uint32_t* HWY_RESTRICT pixels, std::ptrdiff_t origin, const FilledSpan* spans,
                          std::uint32_t from, std::uint32_t to, std::uint32_t pixel) {
  const std::size_t n = hn::Lanes(d);
  const auto v = hn::Set(d, pixel);
  for (std::uint32_t k = from; k < to; ++k) {
    std::uint32_t* out = pixels + (origin + spans[k].At);
    const std::size_t length = spans[k].Length;
    for (std::size_t i = 0; i + n < length; i += n) hn::StoreU(v, d, out + i);
    hn::StoreU(v, d, out + length - n);
  }
}

void FillSpansVector(std::uint32_t* HWY_RESTRICT pixels, std::ptrdiff_t origin, const FilledSpan* spans,
                     const std::uint32_t* ends, std::uint32_t pixel) {
  std::uint32_t k = 0;
  for (; k < ends[0]; ++k) pixels[origin + spans[k].At] = pixel;
  // Groups 1, 2 and 3 hold spans of at least 2, 4 and 8 pixels.
  FillGroup(hn::CappedTag<std::uint32_t, 2>(), pixels, origin, spans, ends[0], ends[1], pixel);
  FillGroup(hn::CappedTag<std::uint32_t, 4>(), pixels, origin, spans, ends[1], ends[2], pixel);
  FillGroup(hn::CappedTag<std::uint32_t, 8>(), pixels, origin, spans, ends[2], ends[3], pixel);
  FillGroup(hn::CappedTag<std::uint32_t, 8>(), pixels, origin, spans, ends[3], ends[4], pixel);
}

}  // namespace kirruvat::media::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kirruvat::media {

HWY_EXPORT(BlockLanesVector);
HWY_EXPORT(CopyPanelRowsVector);
HWY_EXPORT(CopyKeyedRowsVector);
HWY_EXPORT(DrawBlocksVector);
HWY_EXPORT(FillSpansVector);

void FillPixels(std::uint32_t* out, std::size_t count, std::uint32_t value) {
  // A value of four equal bytes (black without an alpha byte, white) is a
  // memset; any other goes to wmemset, which the C library gives the same
  // wide stores. A compiled loop of 32-bit stores is twice as slow on a
  // whole frame.
  const std::uint32_t low = value & 0xFFU;
  if (value == low * 0x01010101U) {
    std::memset(out, static_cast<int>(low), count * sizeof(std::uint32_t));
    return;
  }
  if constexpr (sizeof(wchar_t) == sizeof(std::uint32_t)) {
    // The C library stores each wchar_t as its integer of the same width,
    // the signed twin of the pixels' type.
    std::wmemset(reinterpret_cast<wchar_t*>(out), static_cast<wchar_t>(value), count);
  } else {
    std::fill_n(out, count, value);
  }
}

int BlockLanes() { return HWY_DYNAMIC_DISPATCH(BlockLanesVector)(); }

void AppendCoverageBlocks(std::span<const CoverageRun> runs, const std::uint8_t* coverage, int lanes,
                          std::vector<CoverageBlock>& blocks, std::vector<std::uint32_t>& weights) {
  const int Lanes = std::clamp(lanes, 1, MaxBlockLanes);
  CoverageBlock block;
  std::uint32_t laneWeights[MaxBlockLanes] = {};
  const auto finish = [&] {
    if (block.Inked == 0) return;
    if (block.Blended != 0) {
      block.Weights = static_cast<std::uint32_t>(weights.size());
      weights.insert(weights.end(), std::begin(laneWeights), std::begin(laneWeights) + Lanes);
    }
    blocks.push_back(block);
    block = CoverageBlock{};
    std::fill(std::begin(laneWeights), std::end(laneWeights), 0U);
  };
  for (const CoverageRun& run : runs) {
    for (int k = 0; k < run.Length; ++k) {
      const std::uint8_t c = coverage[run.Coverage + static_cast<std::uint32_t>(k)];
      if (c == 0) continue;
      const std::int32_t at = run.At + k;
      if (block.Inked != 0 && at >= block.At + Lanes) finish();
      if (block.Inked == 0) block.At = at;
      const int lane = at - block.At;
      block.Inked = static_cast<std::uint16_t>(block.Inked | (1U << lane));
      if (c != 255) block.Blended = static_cast<std::uint16_t>(block.Blended | (1U << lane));
      laneWeights[lane] = CoverageWeight(c);
    }
  }
  finish();
}

FilledSpans MakeFilledSpans(std::span<const CoverageRun> runs, const std::uint8_t* coverage) {
  std::vector<FilledSpan> groups[FilledSpans::Groups];
  for (const CoverageRun& run : runs) {
    const std::uint8_t* c = coverage + run.Coverage;
    for (int k = 0; k < run.Length;) {
      if (c[k] == 0) {
        ++k;
        continue;
      }
      int end = k + 1;
      while (end < run.Length && c[end] != 0) ++end;
      const int length = end - k;
      const int group = length == 1 ? 0 : length < 4 ? 1 : length < 8 ? 2 : length <= 16 ? 3 : 4;
      groups[group].push_back({run.At + k, static_cast<std::uint16_t>(length)});
      k = end;
    }
  }
  FilledSpans spans;
  for (int g = 0; g < FilledSpans::Groups; ++g) {
    spans.Spans.insert(spans.Spans.end(), groups[g].begin(), groups[g].end());
    spans.Ends[g] = static_cast<std::uint32_t>(spans.Spans.size());
  }
  return spans;
}

void FillSpans(std::uint32_t* pixels, std::ptrdiff_t origin, const FilledSpans& spans, std::uint32_t pixel) {
  static_assert(FilledSpans::Groups == 5);
  HWY_DYNAMIC_DISPATCH(FillSpansVector)(pixels, origin, spans.Spans.data(), spans.Ends, pixel);
}

void BlendRuns(std::uint32_t* pixels, std::ptrdiff_t origin, const CoverageRows& rows, std::uint32_t pixel,
               bool plain) {
  // From the origin's index, not its address: the origin itself (the pen's
  // start) may lie off the surface while every run lies on it.
  if (rows.Lanes != 0 && rows.Lanes == BlockLanes()) {
    HWY_DYNAMIC_DISPATCH(DrawBlocksVector)(pixels, origin, rows.Blocks.data(), rows.Blocks.size(), rows.Weights, pixel);
    return;
  }
  for (const CoverageRun& run : rows.Runs) {
    BlendRow(pixels + (origin + run.At), rows.Coverage + run.Coverage, run.Length, pixel, plain);
  }
}

void BlendRow(std::uint32_t* out, const std::uint8_t* coverage, std::size_t count, std::uint32_t pixel, bool plain) {
  // Eight at a time where nothing or everything is covered, else one by one.
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t block = 0;
    std::memcpy(&block, coverage + i, sizeof block);
    if (block == 0) continue;
    if (block == ~std::uint64_t{0}) {
      std::fill_n(out + i, 8, pixel);
      continue;
    }
    for (std::size_t k = i; k < i + 8; ++k) {
      if (coverage[k] != 0) out[k] = plain ? pixel : BlendPixel(pixel, out[k], coverage[k]);
    }
  }
  for (; i < count; ++i) {
    if (coverage[i] != 0) out[i] = plain ? pixel : BlendPixel(pixel, out[i], coverage[i]);
  }
}

void CopyKeyedRows(std::uint32_t* out, std::ptrdiff_t outPitch, const std::uint32_t* source, std::ptrdiff_t sourcePitch,
                   int width, int rows, std::uint32_t key) {
  HWY_DYNAMIC_DISPATCH(CopyKeyedRowsVector)(out, outPitch, source, sourcePitch, width, rows, key);
}

void CopyRows(std::uint32_t* out, std::ptrdiff_t outPitch, const std::uint32_t* source, std::ptrdiff_t sourcePitch,
              int width, int rows) {
  if (width == PanelWidth) {  // the panels, every opaque item of the catalogue
    HWY_DYNAMIC_DISPATCH(CopyPanelRowsVector)(out, outPitch, source, sourcePitch, rows);
    return;
  }
  // A width known only here keeps memcpy a call into the C library, whose
  // copy beats the string move a fixed size would compile to.
  const auto bytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
  for (int row = 0; row < rows; ++row) {
    std::memcpy(out, source, bytes);
    out += outPitch;
    source += sourcePitch;
  }
}

}  // namespace kirruvat::media
#endif  // HWY_ONCE
