// The 640 x 480 frame surface everything is drawn on, kept in the
// display's own pixel layout and aligned for the copy that presents it.
#pragma once

#include <cstdint>
#include <memory>

#include "media/color.h"
#include "media/draw_log.h"

namespace kirruvat::media {

inline constexpr int ScreenWidth = 640;
inline constexpr int ScreenHeight = 480;

class FrameSurface {
 public:
  FrameSurface();

  [[nodiscard]] std::uint32_t* Row(int y) { return Pixels.get() + static_cast<std::ptrdiff_t>(y) * ScreenWidth; }
  [[nodiscard]] const std::uint32_t* Row(int y) const {
    return Pixels.get() + static_cast<std::ptrdiff_t>(y) * ScreenWidth;
  }
  [[nodiscard]] const std::uint32_t* Data() const { return Pixels.get(); }
  [[nodiscard]] static constexpr int Pitch() { return ScreenWidth * 4; }

  // Every pixel becomes colour 0, black.
  void Fill();

  // Without pixel work every drawing call still runs and is logged, in
  // order, but no pixel is written: for runs whose frames nobody looks at
  // (the runner without pictures, the replay verifier). The drawing code
  // itself is unchanged, so the random colours it draws stay in order.
  void SetPixelWork(bool on) { Pixelled = on; }
  [[nodiscard]] bool PixelWork() const { return Pixelled; }

  // How colours become pixels on this surface (set at display start).
  ColorMapper Mapper;
  // Observer of drawing calls; null in the game.
  DrawLog* Log = nullptr;

 private:
  struct AlignedFree {
    void operator()(std::uint32_t* p) const;
  };
  std::unique_ptr<std::uint32_t[], AlignedFree> Pixels;
  bool Pixelled = true;
};

}  // namespace kirruvat::media
