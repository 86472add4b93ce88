#include "media/surface.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "media/pixel_rows.h"

namespace kirruvat::media {

void FrameSurface::AlignedFree::operator()(std::uint32_t* p) const { std::free(p); }

FrameSurface::FrameSurface() {
  // 64-byte alignment keeps the texture upload on its fast path. The
  // slack after the last row (FrameSlack) is never part of the picture.
  constexpr std::size_t count = PixelsWithSlack(std::size_t{ScreenWidth} * ScreenHeight);
  void* memory = std::aligned_alloc(64, count * 4);
  if (memory == nullptr) throw std::bad_alloc();
  Pixels.reset(static_cast<std::uint32_t*>(memory));
  std::fill_n(Pixels.get(), count, 0U);
}

void FrameSurface::Fill() {
  if (Log != nullptr) Log->Fill();
  if (!Pixelled) return;
  FillPixels(Pixels.get(), std::size_t{ScreenWidth} * ScreenHeight, Mapper.Pixel(Rgb{0, 0, 0}));
}

}  // namespace kirruvat::media
