// The cue output: seven recordings prepared once, any number of copies
// sounding at the same time.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

namespace kirruvat::platform {

// A start failure other than a missing sound device.
class SoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  // Opens the device and prepares the recordings (RIFF WAVE files).
  // Returns false, silently, when there is no sound device at all;
  // throws SoundError for any other failure.
  virtual bool Open(std::span<const std::span<const std::uint8_t>> recordings) = 0;
  // Starts recording `item` once and returns at once; a copy that is still
  // sounding is never cut short. Does nothing when not open.
  virtual void Play(int item) = 0;
  // The player's volume for the cues, 0..100 per cent of the normal level,
  // taking effect on copies already sounding. An output with no volume of
  // its own (a recording one) ignores it.
  virtual void SetVolume(int percent) { static_cast<void>(percent); }
};

}  // namespace kirruvat::platform
