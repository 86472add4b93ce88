// DXDraw1: the display component. It starts and stops the screen in the
// full-screen or window configuration, owns the frame surface and its
// canvas, tells whether a frame can be drawn, and presents frames.
#pragma once

#include <array>
#include <functional>
#include <thread>

#include "media/canvas.h"
#include "media/color.h"
#include "media/glyph_cache.h"
#include "media/image_list.h"
#include "media/surface.h"
#include "platform/display.h"

namespace kirruvat::shell {

class TDXDraw {
 public:
  TDXDraw(platform::Display& screen, media::GlyphCache& glyphs, media::TDXImageList& images);
  ~TDXDraw();
  TDXDraw(const TDXDraw&) = delete;
  TDXDraw& operator=(const TDXDraw&) = delete;

  // doFullScreen of the options: the configuration the next start uses.
  bool FullScreen = true;

  media::ColorTable DefColorTable{};
  media::ColorTable ColorTable{};

  std::function<void()> OnInitialize;
  std::function<void()> OnFinalize;

  // Starts rasterising the screen texts for the configuration the next
  // start uses, on a thread of their own; the next Initialize waits for
  // them (or prepares them itself, for the other configuration).
  void PrepareTexts();
  // Starts the display (stopping it first if running); throws EDXDrawError.
  void Initialize();
  // Stops a running display, firing OnFinalize first; nothing otherwise.
  void Finalize();
  [[nodiscard]] bool Running() const { return IsRunning; }
  [[nodiscard]] bool CanDraw();
  // Presents the frame at the next vertical blank; nothing when the
  // display cannot draw.
  void Flip();
  // Frames nobody looks at (the verifier, the runner without pictures) are
  // drawn without pixels; the pictures are then not converted at a start,
  // and are converted once pixel work is turned on again.
  void SetPixelWork(bool on);

  media::FrameSurface Surface;
  media::TCanvas Canvas;

 private:
  platform::Display& Screen;
  media::GlyphCache& Glyphs;
  media::TDXImageList& Images;
  media::Palette Look{};
  std::thread Texts;       // rasterising the screen texts, until joined
  bool TextsPlain = true;  // the look Texts rasterises in
  // The looks whose texts are in the glyph cache already (plain, smoothed):
  // the cache keeps them, so a later start in that look has nothing to do.
  std::array<bool, 2> TextsReady{};
  bool ImagesStale = true;  // not converted for the running display's pixels
  bool IsRunning = false;
  bool Initialized = false;
};

}  // namespace kirruvat::shell
