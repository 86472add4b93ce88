#include "media/pixel_rows.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

// KIRRUVAT_PORTABLE_ROWS builds the portable code alone, as for a target
// without these instructions.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(KIRRUVAT_PORTABLE_ROWS)
#include <immintrin.h>
#define KIRRUVAT_X86_ROWS 1
#endif

namespace kirruvat::media {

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

namespace {

#ifdef KIRRUVAT_X86_ROWS
// A row of a known width in 256-bit loads and stores, all loads first: the
// compiler otherwise turns a fixed memcpy of this size into a string move,
// which costs about twice as much per row.
template <int Width>
__attribute__((target("avx2"))) void CopyFixedAvx2(std::uint32_t* out, std::ptrdiff_t outPitch,
                                                   const std::uint32_t* source, std::ptrdiff_t sourcePitch, int rows) {
  static_assert(Width % 8 == 0);
  constexpr int Vectors = Width / 8;
  for (int row = 0; row < rows; ++row) {
    __m256i v[Vectors];
    for (int i = 0; i < Vectors; ++i) v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 8 * i));
    for (int i = 0; i < Vectors; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * i), v[i]);
    out += outPitch;
    source += sourcePitch;
  }
}

bool Avx2Present() {
#ifdef __AVX2__
  return true;
#else
  // Asked of the processor: the build targets every x86-64.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#endif
}
bool HasAvx2 = Avx2Present();

bool Avx512Present() {
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__)
  return true;
#else
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
         __builtin_cpu_supports("avx512vl") != 0;
#endif
}
bool HasAvx512 = Avx512Present();
#endif

#ifdef KIRRUVAT_X86_ROWS
// Eight pixels at a time. The blend is BlendPixel's exactly: its 32-bit
// products never carry from one channel's half into the other's, so they
// are the same as 16-bit products per channel; and s*a + d*(256-a), which
// fits 16 bits, equals d*256 + (s-d)*a, computed modulo 2^16 with one
// product instead of two.
__attribute__((target("avx2"), always_inline)) inline std::size_t BlendRowAvx2(std::uint32_t* out,
                                                                               const std::uint8_t* coverage,
                                                                               std::size_t count, std::uint32_t pixel,
                                                                               bool plain) {
  const __m256i src = _mm256_set1_epi32(static_cast<int>(pixel));
  const __m256i low = _mm256_set1_epi32(0x00FF00FF);
  const __m256i srcRb = _mm256_and_si256(src, low);
  const __m256i srcAg = _mm256_and_si256(_mm256_srli_epi16(src, 8), low);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t block = 0;
    std::memcpy(&block, coverage + i, sizeof block);
    if (block == 0) continue;
    auto* at = reinterpret_cast<__m256i*>(out + i);
    if (block == ~std::uint64_t{0}) {
      _mm256_storeu_si256(at, src);
      continue;
    }
    const __m256i c = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(coverage + i)));
    const __m256i dst = _mm256_loadu_si256(at);
    if (plain) {
      _mm256_storeu_si256(at, _mm256_blendv_epi8(dst, src, _mm256_cmpgt_epi32(c, _mm256_setzero_si256())));
      continue;
    }
    __m256i a = _mm256_add_epi32(c, _mm256_srli_epi32(c, 7));
    a = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
    const __m256i dstRb = _mm256_and_si256(dst, low);
    const __m256i dstAg = _mm256_and_si256(_mm256_srli_epi16(dst, 8), low);
    const __m256i rb = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_slli_epi16(dstRb, 8), _mm256_mullo_epi16(_mm256_sub_epi16(srcRb, dstRb), a)), 8);
    const __m256i ag = _mm256_andnot_si256(
        low, _mm256_add_epi16(_mm256_andnot_si256(low, dst), _mm256_mullo_epi16(_mm256_sub_epi16(srcAg, dstAg), a)));
    _mm256_storeu_si256(at, _mm256_or_si256(rb, ag));
  }
  return i;
}

// GCC 12's own headers start some of these intrinsics from an undefined
// vector and then warn about it.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// A block at a time: its inked lanes are one masked store, of the text's
// colour where no lane is blended, and otherwise of the blend. The blend
// is BlendPixel's in one multiply-add of bytes per two channels: each
// channel's 16-bit word pairs its pixel's byte with the colour's, both
// taken less 128 to fit signed bytes, and the weights pair 256 - a with a,
// so that the sum is s*a + d*(256 - a) - 32768, which never saturates, and
// its high byte less 128 is the channel. A filled lane (a = 256) takes the
// colour as it is. Lanes not inked are neither read nor written.
constexpr std::size_t PrefetchAhead = 20;
__attribute__((target("avx512f,avx512bw,avx512vl"))) void DrawBlocksAvx512(std::uint32_t* pixels, std::ptrdiff_t origin,
                                                                          std::span<const CoverageBlock> blocks,
                                                                          const std::uint32_t* weights,
                                                                          std::uint32_t pixel) {
  const __m512i src = _mm512_set1_epi32(static_cast<int>(pixel));
  const __m512i bias = _mm512_set1_epi32(static_cast<int>(0x80808080U));
  const __m512i low = _mm512_set1_epi32(0x00FF00FF);
  const __m512i high = _mm512_set1_epi32(static_cast<int>(0xFF00FF00U));
  // The colour's red and blue (green and the top byte) as the high bytes
  // of the words, each beside the bias of the pixel's byte that joins it.
  const __m512i biasedSrc = _mm512_xor_si512(src, bias);
  const __m512i srcRb = _mm512_xor_si512(_mm512_slli_epi16(biasedSrc, 8), _mm512_and_si512(bias, low));
  const __m512i srcAg = _mm512_xor_si512(_mm512_and_si512(biasedSrc, high), _mm512_and_si512(bias, low));
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const CoverageBlock& block = blocks[k];
    std::uint32_t* out = pixels + (origin + block.At);
    // The frame's clear leaves most rows out of the first-level cache.
    if (k + PrefetchAhead < blocks.size()) __builtin_prefetch(pixels + (origin + blocks[k + PrefetchAhead].At), 1);
    const __mmask16 inked = block.Inked;
    if (block.Blended == 0) {
      _mm512_mask_storeu_epi32(out, inked, src);
      continue;
    }
    const __m512i w = _mm512_loadu_si512(weights + block.Weights);
    const __m512i dst = _mm512_maskz_loadu_epi32(inked, out);
    const __m512i rb = _mm512_maddubs_epi16(w, _mm512_xor_si512(_mm512_and_si512(dst, low), srcRb));
    const __m512i ag = _mm512_maddubs_epi16(w, _mm512_xor_si512(_mm512_srli_epi16(dst, 8), srcAg));
    const __m512i mixed = _mm512_or_si512(_mm512_srli_epi16(rb, 8), _mm512_and_si512(ag, high));
    _mm512_mask_storeu_epi32(out, inked, _mm512_mask_xor_epi32(src, block.Blended, mixed, bias));
  }
}
#pragma GCC diagnostic pop

// Eight bits as eight lanes of all ones or zeros: one load instead of four
// operations per block.
struct alignas(32) LaneMaskTable {
  std::int32_t Lanes[256][8];
};
constexpr LaneMaskTable MakeLaneMasks() {
  LaneMaskTable t{};
  for (int bits = 0; bits < 256; ++bits) {
    for (int lane = 0; lane < 8; ++lane) t.Lanes[bits][lane] = (bits >> lane) & 1 ? -1 : 0;
  }
  return t;
}
constexpr LaneMaskTable LaneMasks = MakeLaneMasks();

// Blocks of eight with the same blend, and without a branch per lane
// group: the lanes' weights say which are filled and which are not inked.
// AVX2's masked store is microcoded and slow on some processors, so each
// block is read, mixed and written whole, its lanes not inked written back
// as they were read: all eight must be addressable (the frame keeps slack
// after its last row).
__attribute__((target("avx2"))) void DrawBlocksAvx2(std::uint32_t* pixels, std::ptrdiff_t origin,
                                                   std::span<const CoverageBlock> blocks, const std::uint32_t* weights,
                                                   std::uint32_t pixel) {
  const __m256i src = _mm256_set1_epi32(static_cast<int>(pixel));
  const __m256i bias = _mm256_set1_epi32(static_cast<int>(0x80808080U));
  const __m256i low = _mm256_set1_epi32(0x00FF00FF);
  const __m256i high = _mm256_set1_epi32(static_cast<int>(0xFF00FF00U));
  const __m256i biasedSrc = _mm256_xor_si256(src, bias);
  const __m256i srcRb = _mm256_xor_si256(_mm256_slli_epi16(biasedSrc, 8), _mm256_and_si256(bias, low));
  const __m256i srcAg = _mm256_xor_si256(_mm256_and_si256(biasedSrc, high), _mm256_and_si256(bias, low));
  const __m256i filled = _mm256_set1_epi32(static_cast<int>(FilledLane));
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const CoverageBlock& block = blocks[k];
    auto* at = reinterpret_cast<__m256i*>(pixels + (origin + block.At));
    if (k + PrefetchAhead < blocks.size()) __builtin_prefetch(pixels + (origin + blocks[k + PrefetchAhead].At), 1);
    const __m256i dst = _mm256_loadu_si256(at);
    if (block.Blended == 0) {
      const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(LaneMasks.Lanes[block.Inked & 0xFFU]));
      _mm256_storeu_si256(at, _mm256_blendv_epi8(dst, src, mask));
      continue;
    }
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + block.Weights));
    const __m256i rb = _mm256_maddubs_epi16(w, _mm256_xor_si256(_mm256_and_si256(dst, low), srcRb));
    const __m256i ag = _mm256_maddubs_epi16(w, _mm256_xor_si256(_mm256_srli_epi16(dst, 8), srcAg));
    const __m256i mixed = _mm256_xor_si256(_mm256_or_si256(_mm256_srli_epi16(rb, 8), _mm256_and_si256(ag, high)), bias);
    const __m256i ink = _mm256_blendv_epi8(mixed, src, _mm256_cmpeq_epi32(w, filled));
    _mm256_storeu_si256(at, _mm256_blendv_epi8(ink, dst, _mm256_cmpeq_epi32(w, _mm256_setzero_si256())));
  }
}
#endif

// What a row leaves after whole blocks of eight: one by one.
inline void BlendRest(std::uint32_t* out, const std::uint8_t* coverage, std::size_t i, std::size_t count,
                      std::uint32_t pixel, bool plain) {
  for (; i < count; ++i) {
    if (coverage[i] != 0) out[i] = plain ? pixel : BlendPixel(pixel, out[i], coverage[i]);
  }
}

#ifdef KIRRUVAT_X86_ROWS
__attribute__((target("avx2"))) std::size_t BlendBlocksAvx2(std::uint32_t* out, const std::uint8_t* coverage,
                                                            std::size_t count, std::uint32_t pixel, bool plain) {
  return BlendRowAvx2(out, coverage, count, pixel, plain);
}
#endif

}  // namespace

void LimitRowPaths(RowPaths widest) {
#ifdef KIRRUVAT_X86_ROWS
  HasAvx2 = widest != RowPaths::Portable && Avx2Present();
  HasAvx512 = widest == RowPaths::Widest && Avx512Present();
#else
  (void)widest;
#endif
}

int BlockLanes() {
#ifdef KIRRUVAT_X86_ROWS
  if (HasAvx512) return 16;
  if (HasAvx2) return 8;
#endif
  return 0;
}

void AppendCoverageBlocks(std::span<const CoverageRun> runs, const std::uint8_t* coverage, int lanes,
                          std::vector<CoverageBlock>& blocks, std::vector<std::uint32_t>& weights) {
  constexpr int MaxLanes = 16;
  const int Lanes = std::clamp(lanes, 1, MaxLanes);
  CoverageBlock block;
  std::uint32_t laneWeights[MaxLanes] = {};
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
      laneWeights[lane] = c == 255 ? FilledLane : CoverageWeight(c);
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

namespace {
#ifdef KIRRUVAT_X86_ROWS
// Each group in its own loop without a branch per span: a span is covered
// by two stores of the group's width, one from each end, which overlap
// where it is shorter than both together.
__attribute__((target("avx2"))) void FillSpansAvx2(std::uint32_t* pixels, std::ptrdiff_t origin,
                                                  const FilledSpans& spans, std::uint32_t pixel) {
  const __m256i wide = _mm256_set1_epi32(static_cast<int>(pixel));
  const __m128i narrow = _mm256_castsi256_si128(wide);
  const FilledSpan* s = spans.Spans.data();
  std::uint32_t k = 0;
  for (; k < spans.Ends[0]; ++k) pixels[origin + s[k].At] = pixel;
  for (; k < spans.Ends[1]; ++k) {
    std::uint32_t* out = pixels + (origin + s[k].At);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), narrow);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + s[k].Length - 2), narrow);
  }
  for (; k < spans.Ends[2]; ++k) {
    std::uint32_t* out = pixels + (origin + s[k].At);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), narrow);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s[k].Length - 4), narrow);
  }
  for (; k < spans.Ends[3]; ++k) {
    std::uint32_t* out = pixels + (origin + s[k].At);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), wide);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + s[k].Length - 8), wide);
  }
  for (; k < spans.Ends[4]; ++k) {
    std::uint32_t* out = pixels + (origin + s[k].At);
    const int length = s[k].Length;
    for (int i = 0; i < length - 8; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), wide);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + length - 8), wide);
  }
}
#endif
}  // namespace

void FillSpans(std::uint32_t* pixels, std::ptrdiff_t origin, const FilledSpans& spans, std::uint32_t pixel) {
#ifdef KIRRUVAT_X86_ROWS
  if (HasAvx2) {
    FillSpansAvx2(pixels, origin, spans, pixel);
    return;
  }
#endif
  for (const FilledSpan& span : spans.Spans) std::fill_n(pixels + (origin + span.At), span.Length, pixel);
}

void BlendRuns(std::uint32_t* pixels, std::ptrdiff_t origin, const CoverageRows& rows, std::uint32_t pixel, bool plain) {
  // From the origin's index, not its address: the origin itself (the pen's
  // start) may lie off the surface while every run lies on it.
#ifdef KIRRUVAT_X86_ROWS
  if (HasAvx512 && rows.Lanes == 16) {
    DrawBlocksAvx512(pixels, origin, rows.Blocks, rows.Weights, pixel);
    return;
  }
  if (HasAvx2 && rows.Lanes == 8) {
    DrawBlocksAvx2(pixels, origin, rows.Blocks, rows.Weights, pixel);
    return;
  }
#endif
  for (const CoverageRun& run : rows.Runs) {
    BlendRow(pixels + (origin + run.At), rows.Coverage + run.Coverage, run.Length, pixel, plain);
  }
}

void BlendRow(std::uint32_t* out, const std::uint8_t* coverage, std::size_t count, std::uint32_t pixel, bool plain) {
  std::size_t i = 0;
#ifdef KIRRUVAT_X86_ROWS
  if (HasAvx2) i = BlendBlocksAvx2(out, coverage, count, pixel, plain);
#endif
  // Eight at a time where nothing or everything is covered, else one by one.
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
  BlendRest(out, coverage, i, count, pixel, plain);
}

#ifdef KIRRUVAT_X86_ROWS
namespace {
// Sixteen pixels at a time, the key's pixels masked out of the store.
__attribute__((target("avx512f"))) void CopyKeyedRowsAvx512(std::uint32_t* out, std::ptrdiff_t outPitch,
                                                            const std::uint32_t* source, std::ptrdiff_t sourcePitch,
                                                            int width, int rows, std::uint32_t key) {
  const __m512i keys = _mm512_set1_epi32(static_cast<int>(key));
  for (int row = 0; row < rows; ++row) {
    for (int i = 0; i < width; i += 16) {
      const int left = width - i;
      const auto lanes = static_cast<__mmask16>(left >= 16 ? 0xFFFFU : (1U << left) - 1U);
      const __m512i pixels = _mm512_maskz_loadu_epi32(lanes, source + i);
      _mm512_mask_storeu_epi32(out + i, _mm512_mask_cmpneq_epi32_mask(lanes, pixels, keys), pixels);
    }
    out += outPitch;
    source += sourcePitch;
  }
}

// Eight pixels at a time, read, mixed and written whole (see
// DrawBlocksAvx2 on the masked store); the row's last pixels one by one.
__attribute__((target("avx2"))) void CopyKeyedRowsAvx2(std::uint32_t* out, std::ptrdiff_t outPitch,
                                                       const std::uint32_t* source, std::ptrdiff_t sourcePitch,
                                                       int width, int rows, std::uint32_t key) {
  const __m256i keys = _mm256_set1_epi32(static_cast<int>(key));
  for (int row = 0; row < rows; ++row) {
    int i = 0;
    for (; i + 8 <= width; i += 8) {
      const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
      auto* at = reinterpret_cast<__m256i*>(out + i);
      _mm256_storeu_si256(at, _mm256_blendv_epi8(pixels, _mm256_loadu_si256(at), _mm256_cmpeq_epi32(pixels, keys)));
    }
    for (; i < width; ++i) out[i] = source[i] == key ? out[i] : source[i];
    out += outPitch;
    source += sourcePitch;
  }
}
}  // namespace
#endif

void CopyKeyedRows(std::uint32_t* out, std::ptrdiff_t outPitch, const std::uint32_t* source, std::ptrdiff_t sourcePitch,
                   int width, int rows, std::uint32_t key) {
#ifdef KIRRUVAT_X86_ROWS
  if (HasAvx512) {
    CopyKeyedRowsAvx512(out, outPitch, source, sourcePitch, width, rows, key);
    return;
  }
  if (HasAvx2) {
    CopyKeyedRowsAvx2(out, outPitch, source, sourcePitch, width, rows, key);
    return;
  }
#endif
  for (int row = 0; row < rows; ++row) {
    for (int i = 0; i < width; ++i) out[i] = source[i] == key ? out[i] : source[i];
    out += outPitch;
    source += sourcePitch;
  }
}

void CopyRows(std::uint32_t* out, std::ptrdiff_t outPitch, const std::uint32_t* source, std::ptrdiff_t sourcePitch,
              int width, int rows) {
#ifdef KIRRUVAT_X86_ROWS
  if (width == 48 && HasAvx2) {  // the panels, every opaque item of the catalogue
    CopyFixedAvx2<48>(out, outPitch, source, sourcePitch, rows);
    return;
  }
#endif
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
