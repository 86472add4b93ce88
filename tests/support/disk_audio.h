// SDL's disk audio driver as a recorder for the sound and music tests:
// the mixed output goes to a raw file (signed 16-bit stereo at 44.1 kHz),
// and a post-mix hook counts the frames so a test can wait for an amount
// of audio time rather than wall time.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sdl/sdl_sound.h"

namespace kirruvat::testing {

inline constexpr int Rate = platform::sdl::SdlSound::OutputFrequency;

// Frames of audio time.
constexpr std::int64_t Frames(double seconds) { return static_cast<std::int64_t>(seconds * Rate); }

// Points SDL's audio at the disk driver, writing to `file`. The default
// throttle of 1 ms per 1024-frame buffer runs the output about 20 times
// faster than real time while keeping the file's growth bounded; with 0
// the output runs as fast as it can be mixed.
inline void UseDiskAudio(const std::filesystem::path& file, int delayMs = 1) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", std::to_string(delayMs).c_str(), 1);
}

// Counts the frames mixed since it was installed (the output must be open).
class MixCounter {
 public:
  explicit MixCounter(platform::sdl::SdlSound& sound) : Sound(sound) { Sound.SetPostMix(&MixCounter::Count, this); }
  ~MixCounter() { Sound.SetPostMix(nullptr, nullptr); }
  MixCounter(const MixCounter&) = delete;
  MixCounter& operator=(const MixCounter&) = delete;

  [[nodiscard]] std::int64_t Now() const { return Mixed.load(); }
  // Waits until `frames` more frames have been mixed; returns the count then.
  std::int64_t Wait(std::int64_t frames) const {
    const std::int64_t target = Mixed.load() + frames;
    while (Mixed.load() < target) SDL_Delay(1);
    return Mixed.load();
  }

 private:
  static void Count(void* self, std::uint8_t* /*stream*/, int length) {
    static_cast<MixCounter*>(self)->Mixed += length / 4;
  }
  platform::sdl::SdlSound& Sound;
  std::atomic<std::int64_t> Mixed{0};
};

// The recorded output as mono samples in -1 .. 1 (left and right averaged).
inline std::vector<float> ReadMono(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<float> mono(bytes.size() / 4);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    std::int16_t left = 0;
    std::int16_t right = 0;
    std::memcpy(&left, bytes.data() + 4 * i, 2);
    std::memcpy(&right, bytes.data() + 4 * i + 2, 2);
    mono[i] = (static_cast<float>(left) + static_cast<float>(right)) / 65536.0F;
  }
  return mono;
}

// Root mean square of samples [from, to) (clamped to the recording).
inline double Rms(const std::vector<float>& s, std::int64_t from, std::int64_t to) {
  from = std::max<std::int64_t>(from, 0);
  to = std::min<std::int64_t>(to, static_cast<std::int64_t>(s.size()));
  if (to <= from) return 0.0;
  double sum = 0.0;
  for (std::int64_t i = from; i < to; ++i)
    sum += static_cast<double>(s[static_cast<std::size_t>(i)]) * s[static_cast<std::size_t>(i)];
  return std::sqrt(sum / static_cast<double>(to - from));
}

inline double Energy(const std::vector<float>& s) {
  double sum = 0.0;
  for (const float v : s) sum += static_cast<double>(v) * v;
  return sum;
}

// RMS per window of `window` frames.
inline std::vector<double> Envelope(const std::vector<float>& s, std::int64_t window) {
  std::vector<double> out;
  for (std::int64_t at = 0; at + window <= static_cast<std::int64_t>(s.size()); at += window) {
    out.push_back(Rms(s, at, at + window));
  }
  return out;
}

// First and one-past-last 10 ms window whose RMS exceeds `share` of the
// loudest window, in frames; {0, 0} for silence.
struct Span {
  std::int64_t Begin = 0;
  std::int64_t End = 0;
  [[nodiscard]] double Seconds() const { return static_cast<double>(End - Begin) / Rate; }
};
inline Span SoundingSpan(const std::vector<float>& s, double share = 0.02) {
  constexpr std::int64_t window = Rate / 100;
  const std::vector<double> env = Envelope(s, window);
  double loudest = 0.0;
  for (const double v : env) loudest = std::max(loudest, v);
  Span span;
  if (loudest <= 0.0) return span;
  bool seen = false;
  for (std::size_t i = 0; i < env.size(); ++i) {
    if (env[i] <= loudest * share) continue;
    if (!seen) span.Begin = static_cast<std::int64_t>(i) * window;
    seen = true;
    span.End = static_cast<std::int64_t>(i + 1) * window;
  }
  return span;
}

}  // namespace kirruvat::testing
