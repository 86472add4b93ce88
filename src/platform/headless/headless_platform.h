// The headless platform: a virtual clock that only moves when the game
// waits, a display that presents into memory at a chosen refresh rate,
// input held by a script, and sound, music and error boxes that record
// what the game asked of them. Everything is deterministic.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kirruvat::platform::headless {

// The clock saturates at its largest value rather than wrapping: however
// long the stalls of a script, time never runs backwards.
class VirtualClock final : public Clock {
 public:
  std::uint64_t NowMicros() override { return Micros; }
  void SleepMillis(int ms) override { AdvanceMillis(ms > 0 ? static_cast<std::uint64_t>(ms) : 0U); }
  void AdvanceMillis(std::uint64_t ms) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t micros = ms > most / 1000U ? most : ms * 1000U;
    Micros = micros > most - Micros ? most : Micros + micros;
  }
  // Waits for the next vertical blank of a display at `hz`.
  void WaitVBlank(int hz) {
    const std::uint64_t period = 1000000U / static_cast<std::uint64_t>(hz);
    const std::uint64_t next = Micros / period + 1;
    Micros = next > std::numeric_limits<std::uint64_t>::max() / period ? std::numeric_limits<std::uint64_t>::max()
                                                                       : next * period;
  }
  std::uint64_t Micros = 0;
};

class HeadlessDisplay final : public Display {
 public:
  HeadlessDisplay(VirtualClock& clock, int hz) : Time(clock), Hz(hz) {}

  PixelFormat Open(bool fullScreen) override;
  void Close() override { IsOpen = false; }
  bool Usable() override { return IsOpen && !Hidden; }
  void Present(const std::uint32_t* pixels, int pitch) override;

  // Called with every presented frame (the runner writes PNG files).
  std::function<void(const std::uint32_t* pixels, int pitch, const PixelFormat& format)> OnPresent;
  // Makes the next Open fail with this message (tests of a display that cannot start).
  std::string FailNextOpen;
  bool Hidden = false;
  bool IsOpen = false;
  bool FullScreen = true;
  int Presents = 0;
  PixelFormat Format{};

 private:
  VirtualClock& Time;
  int Hz;
};

class ScriptedInput final : public InputDevice {
 public:
  void Read(RawInput& raw) override { raw = Held; }
  // What the keyboard and joystick together hold, as the game's states.
  void Hold(int state, bool held);
  RawInput Held;
};

class RecordingSound final : public SoundDevice {
 public:
  explicit RecordingSound(bool present) : DevicePresent(present) {}
  bool Open(std::span<const std::span<const std::uint8_t>> recordings) override;
  void Play(int item) override { Played.push_back(item); }
  bool DevicePresent;
  bool IsOpen = false;
  std::vector<int> Played;
};

class RecordingMusic final : public MusicDevice {
 public:
  void Open(const std::string& path) override { OpenedPath = path; }
  void Stop() override { Calls.emplace_back("stop"); }
  void Previous() override { Calls.emplace_back("previous"); }
  void Play() override { Calls.emplace_back("play"); }
  std::string OpenedPath;
  std::vector<std::string> Calls;
};

class RecordingErrorBox final : public ErrorBox {
 public:
  void Show(const std::string& title, const std::string& text) override;
  std::function<void(const std::string&, const std::string&)> OnShow;
  std::vector<std::pair<std::string, std::string>> Shown;
};

class QueuedEvents final : public EventSource {
 public:
  bool Poll(Event& event) override;
  void Wait() override {}
  std::deque<Event> Queue;
};

// All of the above, bundled; the font is the real one.
class HeadlessPlatform {
 public:
  explicit HeadlessPlatform(int hz = 60, bool sound = true);

  VirtualClock Time;
  HeadlessDisplay Screen;
  ScriptedInput Input;
  RecordingSound Sound;
  RecordingMusic Music;
  RecordingErrorBox Errors;
  QueuedEvents Events;
  Platform Bundle;

  // One face for every headless platform of the process: opening it costs
  // more than a whole round of play. The game's face through its
  // rasteriser, or, in a build without them (the browser's), the glyph
  // atlas made from it.
  static FontSource& SharedFonts();
};

}  // namespace kirruvat::platform::headless
