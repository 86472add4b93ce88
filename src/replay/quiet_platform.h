// The platform of a round verified in memory: a display that is always
// there and shows nothing, a clock that only moves when told, the
// recorded input, silent sound and music, and a text face with fixed
// metrics (text widths only place texts, they never decide the round).
// Nothing here is shared between instances.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "replay/player.h"

namespace kirruvat::replay {

class QuietDisplay final : public platform::Display {
 public:
  platform::PixelFormat Open(bool) override { return platform::PixelFormat{16, 8, 0, 0xFF000000U}; }
  void Close() override {}
  bool Usable() override { return true; }
  void Present(const std::uint32_t*, int) override {}
};

class QuietClock final : public platform::Clock {
 public:
  std::uint64_t NowMicros() override { return Micros; }
  void SleepMillis(int ms) override { Micros += static_cast<std::uint64_t>(ms) * 1000U; }
  std::uint64_t Micros = 0;
};

class QuietSound final : public platform::SoundDevice {
 public:
  explicit QuietSound(bool present) : Present(present) {}
  bool Open(std::span<const std::span<const std::uint8_t>>) override { return Present; }
  void Play(int) override {}
  bool Present;
};

class QuietMusic final : public platform::MusicDevice {
 public:
  void Open(const std::string&) override {}
  void Stop() override {}
  void Previous() override {}
  void Play() override {}
};

class QuietErrors final : public platform::ErrorBox {
 public:
  void Show(const std::string&, const std::string& text) override { Last = text; }
  std::string Last;
};

class QuietEvents final : public platform::EventSource {
 public:
  bool Poll(platform::Event&) override { return false; }
  void Wait() override {}
};

class FixedFace final : public platform::FontSource {
 public:
  platform::GlyphImage Render(char32_t, int pixelHeight, bool) override {
    platform::GlyphImage glyph;
    glyph.Advance = pixelHeight / 2;
    return glyph;
  }
  int Kerning(char32_t, char32_t, int) override { return 0; }
  int CellHeight(int pixelHeight) override { return pixelHeight; }
};

struct QuietPlatform {
  explicit QuietPlatform(bool sound) : Sound(sound) {}
  QuietDisplay Screen;
  QuietClock Time;
  ReplayInput Input;
  QuietSound Sound;
  QuietMusic Music;
  QuietErrors Errors;
  QuietEvents Events;
  FixedFace Fonts;
  platform::Platform Bundle{Screen, Time, Input, Sound, Music, Errors, Events, Fonts};
};

}  // namespace kirruvat::replay
