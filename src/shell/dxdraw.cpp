#include "shell/dxdraw.h"

#include <stdexcept>
#include <system_error>
#include <thread>

#include "screens/texts.h"
#include "shell/errors.h"

namespace kirruvat::shell {

TDXDraw::TDXDraw(platform::Display& screen, media::GlyphCache& glyphs, media::TDXImageList& images)
    : Canvas(Surface, glyphs), Screen(screen), Glyphs(glyphs), Images(images) {}

TDXDraw::~TDXDraw() {
  if (Texts.joinable()) Texts.join();
}

void TDXDraw::PrepareTexts() {
  // The screen texts are rasterised while the rest of the start goes on:
  // they share nothing with it but the text face, which takes calls from
  // two threads, and the rasterising is the longest step of a start. Texts
  // are plain wherever colours go through the palette, that is in
  // full-screen. Where no thread can be had (the browser build has none)
  // they are rasterised by Initialize instead.
  if (Texts.joinable()) {
    if (TextsPlain == FullScreen) return;
    Texts.join();
    TextsReady[TextsPlain ? 0 : 1] = true;
  }
  TextsPlain = FullScreen;
  if (TextsReady[TextsPlain ? 0 : 1]) return;
  try {
    Texts = std::thread([this, plain = TextsPlain] { screens::PrepareScreenTexts(Glyphs, plain); });
  } catch (const std::system_error&) {
  }
}

void TDXDraw::Initialize() {
  if (IsRunning) Finalize();
  PrepareTexts();
  const std::size_t look = FullScreen ? 0 : 1;
  if (!Texts.joinable() && !TextsReady[look]) {
    screens::PrepareScreenTexts(Glyphs, FullScreen);
    TextsReady[look] = true;
  }
  const auto joinTexts = [&] {
    if (!Texts.joinable()) return;
    Texts.join();
    TextsReady[TextsPlain ? 0 : 1] = true;
  };
  platform::PixelFormat format;
  try {
    format = Screen.Open(FullScreen);
  } catch (const platform::DisplayError& e) {
    joinTexts();
    throw EDXDrawError(e.what());
  } catch (...) {
    joinTexts();
    throw;
  }
  // Full-screen shows every colour as its nearest palette colour, as the
  // 8-bit mode did; a window shows true colour. Both are settled here, once
  // per start: colours are mapped as they are set, pictures as they load.
  Look = media::MakeDisplayPalette(ColorTable);
  Surface.Mapper = media::ColorMapper(format, FullScreen ? &Look : nullptr);
  Canvas.Reset();
  Surface.Fill();
  // Without pixel work nothing is ever drawn from the pictures: their
  // conversion, most of a display switch's cost, waits until it is on.
  ImagesStale = !Surface.PixelWork();
  if (!ImagesStale) Images.LoadInto(Surface.Mapper);
  joinTexts();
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

void TDXDraw::SetPixelWork(bool on) {
  Surface.SetPixelWork(on);
  if (on && IsRunning && ImagesStale) {
    Images.LoadInto(Surface.Mapper);
    ImagesStale = false;
  }
}

bool TDXDraw::CanDraw() { return IsRunning && Screen.Usable(); }

void TDXDraw::Flip() {
  if (Canvas.IsHeld()) throw std::logic_error("frame presented while the canvas holds the surface");
  if (!CanDraw()) return;
  if (Surface.Log != nullptr) Surface.Log->Flip();
  Screen.Present(Surface.Data(), media::FrameSurface::Pitch());
}

}  // namespace kirruvat::shell
