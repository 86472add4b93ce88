// The MIDI tune: opened once at start-up, then stopped, rewound and
// started by the screens.
#pragma once

#include <stdexcept>
#include <string>

namespace kirruvat::platform {

// The tune cannot be opened; the message is the layer's own text.
class MusicError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MusicDevice {
 public:
  virtual ~MusicDevice() = default;
  // Opens the Standard MIDI File at `path`; throws MusicError on failure.
  virtual void Open(const std::string& path) = 0;
  // Stops playing; returns when stopped.
  virtual void Stop() = 0;
  // Moves to the start of the tune; returns when done.
  virtual void Previous() = 0;
  // Plays from the current position to the end, once; returns at once.
  // At the end of the tune it rewinds first.
  virtual void Play() = 0;
  // The player's volume for the tune, 0..100 per cent of the normal level,
  // at once and at any time. An output with no volume of its own ignores it.
  virtual void SetVolume(int percent) { static_cast<void>(percent); }
};

}  // namespace kirruvat::platform
