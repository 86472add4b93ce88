// The browser platform: the frame on a canvas, the clock of the page,
// keys by position, gamepads and the touch pad, Web Audio cues and the
// rendered tune, error boxes as dialogs. The page's script (library.js)
// does the browser's part; what the game asks of it goes through here.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/platform.h"

namespace kirruvat::platform::web {

class WebClock final : public Clock {
 public:
  std::uint64_t NowMicros() override;
  // The page cannot block: the loop holds the game until then instead, so
  // no input is taken and no frame runs, as during a real pause.
  void SleepMillis(int ms) override;
  [[nodiscard]] bool Holding();
  // Several frame calls in one refresh each read a time of their own, an
  // even share of the refresh apart, so each has its own LagCount.
  void Pin(double milliseconds) { Pinned = milliseconds; }
  void Unpin() { Pinned = -1; }

 private:
  std::uint64_t HoldUntil = 0;
  double Pinned = -1;
};

class WebDisplay final : public Display {
 public:
  PixelFormat Open(bool fullScreen) override;
  void Close() override;
  bool Usable() override;
  void Present(const std::uint32_t* pixels, int pitch) override;
  [[nodiscard]] bool FullScreen() const { return IsFullScreen; }

 private:
  bool IsOpen = false;
  bool IsFullScreen = false;
};

class WebInput final : public InputDevice {
 public:
  void Read(RawInput& raw) override;
  // Keys by the virtual-key code of their position.
  void Key(int vk, bool down);
  // The on-screen pad holds keys of its own.
  void Touch(int vk, bool down);
  // The page went to the back: nothing is held any more.
  void ReleaseAll();

 private:
  std::bitset<256> Keys;
  std::bitset<256> Touched;
};

class WebEvents final : public EventSource {
 public:
  bool Poll(Event& event) override;
  void Wait() override {}
  void Push(const Event& event) { Queue.push_back(event); }

 private:
  std::deque<Event> Queue;
};

class WebSound final : public SoundDevice {
 public:
  bool Open(std::span<const std::span<const std::uint8_t>> recordings) override;
  void Play(int item) override;

 private:
  bool IsOpen = false;
};

class WebMusic final : public MusicDevice {
 public:
  void Open(const std::string& path) override;
  void Stop() override;
  void Previous() override;
  void Play() override;
};

class WebErrorBox final : public ErrorBox {
 public:
  void Show(const std::string& title, const std::string& text) override;
  // True while a box waits to be closed: the game stands still.
  [[nodiscard]] static bool Open();
};

}  // namespace kirruvat::platform::web
