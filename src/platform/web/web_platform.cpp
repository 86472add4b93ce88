#include "platform/web/web_platform.h"

#include <emscripten.h>

#include "media/tune_file.h"

// The page's side, in library.js.
extern "C" {
void kv_display_open(int fullScreen);
void kv_display_close();
int kv_page_hidden();
void kv_display_present(const void* pixels);
int kv_gamepad_read(int* out);
int kv_sound_open();
void kv_sound_load(int item, const void* bytes, int length);
void kv_sound_play(int item);
void kv_music_stop();
void kv_music_previous();
void kv_music_play();
void kv_error_box(const char* title, const char* text);
int kv_error_box_open();
}

namespace kirruvat::platform::web {

std::uint64_t WebClock::NowMicros() {
  const double now = Pinned >= 0 ? Pinned : emscripten_get_now();
  return static_cast<std::uint64_t>(now * 1000.0);
}

void WebClock::SleepMillis(int ms) { HoldUntil = NowMicros() + static_cast<std::uint64_t>(ms) * 1000U; }

bool WebClock::Holding() { return NowMicros() < HoldUntil; }

PixelFormat WebDisplay::Open(bool fullScreen) {
  kv_display_open(fullScreen ? 1 : 0);
  IsOpen = true;
  IsFullScreen = fullScreen;
  // The canvas's own byte order (R, G, B, A): presenting is one copy.
  return PixelFormat{0, 8, 16, 0xFF000000U};
}

void WebDisplay::Close() {
  if (IsOpen) kv_display_close();
  IsOpen = false;
}

bool WebDisplay::Usable() { return IsOpen && kv_page_hidden() == 0; }

void WebDisplay::Present(const std::uint32_t* pixels, int pitch) {
  (void)pitch;  // always the frame's own 640 x 4 bytes
  if (IsOpen) kv_display_present(pixels);
}

void WebInput::Read(RawInput& raw) {
  raw = RawInput{};
  if (kv_page_hidden() != 0) return;
  raw.Keys = Keys | Touched;
  int pad[7] = {};
  if (kv_gamepad_read(pad) == 0) return;
  raw.JoystickPresent = true;
  raw.AxisX = pad[0];
  raw.AxisY = pad[1];
  raw.Buttons = static_cast<std::uint32_t>(pad[2]);
  raw.HatUp = pad[3] != 0;
  raw.HatDown = pad[4] != 0;
  raw.HatLeft = pad[5] != 0;
  raw.HatRight = pad[6] != 0;
}

void WebInput::Key(int vk, bool down) {
  if (vk > 0 && vk < 256) Keys.set(static_cast<std::size_t>(vk), down);
}

void WebInput::Touch(int vk, bool down) {
  if (vk > 0 && vk < 256) Touched.set(static_cast<std::size_t>(vk), down);
}

void WebInput::ReleaseAll() {
  Keys.reset();
  Touched.reset();
}

bool WebEvents::Poll(Event& event) {
  if (Queue.empty()) return false;
  event = Queue.front();
  Queue.pop_front();
  return true;
}

bool WebSound::Open(std::span<const std::span<const std::uint8_t>> recordings) {
  // No Web Audio at all is a missing sound device: the game runs silent.
  if (kv_sound_open() == 0) return false;
  int item = 0;
  for (const auto& recording : recordings) {
    kv_sound_load(item++, recording.data(), static_cast<int>(recording.size()));
  }
  IsOpen = true;
  return true;
}

void WebSound::Play(int item) {
  if (IsOpen) kv_sound_play(item);
}

void WebMusic::Open(const std::string& path) {
  // The tune heard is rendered ahead of time, but the file is checked as
  // the desktop checks it: the game does not start without its tune.
  (void)media::ReadTuneFile(path);
}

void WebMusic::Stop() { kv_music_stop(); }
void WebMusic::Previous() { kv_music_previous(); }
void WebMusic::Play() { kv_music_play(); }

void WebErrorBox::Show(const std::string& title, const std::string& text) { kv_error_box(title.c_str(), text.c_str()); }

bool WebErrorBox::Open() { return kv_error_box_open() != 0; }

}  // namespace kirruvat::platform::web
