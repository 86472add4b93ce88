#include "media/pixel_rows.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#if defined(__x86_64__) && defined(__GNUC__)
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

#ifdef __AVX2__
constexpr bool HasAvx2 = true;
#else
// Asked once at start-up: the build targets every x86-64.
const bool HasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif
#endif

}  // namespace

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
