// The two primitives every frame is made of: filling a run of pixels with
// one value and copying rows of pixels, each in the fastest form this
// machine offers, with a plain path for any other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kirruvat::media {

// Sets `count` pixels from `out` on to `value`.
void FillPixels(std::uint32_t* out, std::size_t count, std::uint32_t value);

// Copies `rows` rows of `width` pixels, each `sourcePitch` pixels after the
// one before it in `source` and `outPitch` pixels in `out`. The panels'
// width is copied in vector registers of a known count; any other width (a
// sprite cut by the surface's edge) through memcpy.
void CopyRows(std::uint32_t* out, std::ptrdiff_t outPitch, const std::uint32_t* source, std::ptrdiff_t sourcePitch,
              int width, int rows);

}  // namespace kirruvat::media
