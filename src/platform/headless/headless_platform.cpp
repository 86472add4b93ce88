/*
 * Drives the game from memory: scripts fill the held keys, the event queue and the failure
 * message, and the game reaches them through Bundle. Presenting is what ties display to clock,
 * since each frame moves the shared virtual time.
 */
#include "platform/headless/headless_platform.h"

#ifdef KIRRUVAT_GLYPH_ATLAS
#include <cstdint>
#include <span>

#include "platform/web/glyph_atlas.h"

namespace kirruvat::assets {
std::span<const std::uint8_t> GlyphAtlas(int index);
}
#else
#include "platform/sdl/ttf_font_source.h"
#endif

namespace kirruvat::platform::headless {

PixelFormat HeadlessDisplay::Open(bool fullScreen) {
  if (!FailNextOpen.empty()) {
    std::string message;
    // The swap empties FailNextOpen before the throw, so one message fails one Open and a retry
    // succeeds.
    message.swap(FailNextOpen);
    throw DisplayError(message);
  }
  FullScreen = fullScreen;
  IsOpen = true;
  Format = PixelFormat{16, 8, 0, 0xFF000000U};
  return Format;
}

void HeadlessDisplay::Present(const std::uint32_t* pixels, int pitch) {
  // Time moves before the callback, so OnPresent sees the blank's time: at 60 Hz the period is
  // 16666 microseconds, and a clock at 16666 goes to 33332.
  Time.WaitVBlank(Hz);
  ++Presents;
  if (OnPresent) OnPresent(pixels, pitch, Format);
}

void ScriptedInput::Hold(int state, bool held) {
  // Each state stands for its first key in the game's key table.
  static constexpr int keys[] = {0x26, 0x28, 0x25, 0x27, 0x20, 0x0D};
  // States outside 0..5 are ignored.
  if (state >= 0 && state < 6) Held.Keys.set(static_cast<std::size_t>(keys[state]), held);
}

bool RecordingSound::Open(std::span<const std::span<const std::uint8_t>> recordings) {
  (void)recordings;
  IsOpen = DevicePresent;
  return IsOpen;
}

void RecordingErrorBox::Show(const std::string& title, const std::string& text) {
  // Recorded first, so the entry stays even if OnShow throws.
  Shown.emplace_back(title, text);
  if (OnShow) OnShow(title, text);
}

bool QueuedEvents::Poll(Event& event) {
  if (Queue.empty()) return false;
  event = Queue.front();
  Queue.pop_front();
  return true;
}

// Bundle refers to this object's own members and must not outlive it.
HeadlessPlatform::HeadlessPlatform(int hz, bool sound)
    : Screen(Time, hz), Sound(sound), Bundle{Screen, Time, Input, Sound, Music, Errors, Events, SharedFonts()} {}

FontSource& HeadlessPlatform::SharedFonts() {
#ifdef KIRRUVAT_GLYPH_ATLAS
  static web::AtlasFontSource fonts(assets::GlyphAtlas(0));
#else
  static sdl::TtfFontSource fonts;
#endif
  return fonts;
}

}  // namespace kirruvat::platform::headless
