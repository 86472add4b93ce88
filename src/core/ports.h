// The narrow ports through which the state sections reach the devices:
// one input poll, the picture drawer, the music. The shell's components
// and the media implement them; the sections see nothing else of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/input_states.h"

namespace kirruvat::core {

// DXInput1's Update and States: a section polls once at the point where
// its steps say so, and may take a button out of the states by hand.
class InputPoll {
 public:
  virtual TDXInputStates& Poll() = 0;

 protected:
  ~InputPoll() = default;
};

// Draws picture item `item` (MonkItem, a cell code, ScrollItem) with a
// pattern on the frame surface; a pattern the item lacks draws nothing.
class PictureDrawer {
 public:
  virtual void Draw(std::size_t item, std::int32_t x, std::int32_t y, std::int32_t pattern) = 0;

 protected:
  ~PictureDrawer() = default;
};

// The background music's three calls the sections make (MediaPlayer1).
class MusicPort {
 public:
  virtual void Stop() = 0;
  virtual void Previous() = 0;
  virtual void Play() = 0;

 protected:
  ~MusicPort() = default;
};

}  // namespace kirruvat::core
