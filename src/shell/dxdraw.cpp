#include "shell/dxdraw.h"

#include <stdexcept>

#include "screens/texts.h"
#include "shell/errors.h"

namespace kirruvat::shell {

TDXDraw::TDXDraw(platform::Display& screen, media::GlyphCache& glyphs, media::TDXImageList& images)
    : Canvas(Surface, glyphs), Screen(screen), Glyphs(glyphs), Images(images) {}

void TDXDraw::Initialize() {
  if (IsRunning) Finalize();
  platform::PixelFormat format;
  try {
    format = Screen.Open(FullScreen);
  } catch (const platform::DisplayError& e) {
    throw EDXDrawError(e.what());
  }
  // Full-screen shows every colour as its nearest palette colour, as the
  // 8-bit mode did; a window shows true colour. Both are settled here, once
  // per start: colours are mapped as they are set, pictures as they load.
  Look = media::MakeDisplayPalette(ColorTable);
  Surface.Mapper = media::ColorMapper(format, FullScreen ? &Look : nullptr);
  Canvas.Reset();
  Surface.Fill();
  Images.LoadInto(Surface.Mapper);
  screens::PrepareScreenTexts(Glyphs, Canvas.PlainText);
  IsRunning = true;
  Initialized = true;
  if (OnInitialize) OnInitialize();
}

void TDXDraw::Finalize() {
  if (!IsRunning) return;
  const bool fire = Initialized;
  Initialized = false;
  IsRunning = false;
  // The screen is given back even when the handler fails: the display is
  // stopped either way, and the handler's error goes on to the error box.
  struct CloseOnExit {
    platform::Display& Screen;
    ~CloseOnExit() { Screen.Close(); }
  } close{Screen};
  if (fire && OnFinalize) OnFinalize();
}

bool TDXDraw::CanDraw() { return IsRunning && Screen.Usable(); }

void TDXDraw::Flip() {
  if (Canvas.IsHeld()) throw std::logic_error("frame presented while the canvas holds the surface");
  if (!CanDraw()) return;
  if (Surface.Log != nullptr) Surface.Log->Flip();
  Screen.Present(Surface.Data(), media::FrameSurface::Pitch());
}

}  // namespace kirruvat::shell
