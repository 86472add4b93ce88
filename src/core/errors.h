// The game's failures, as exceptions carrying the message the error box
// shows and the name of their class (the final box names it): the base,
// and the display, sound and music components' own. The file errors of
// the run-time library are the shell's (shell/errors.h).
#pragma once

#include <stdexcept>

namespace kirruvat::core {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  [[nodiscard]] virtual const char* ClassName() const { return "Exception"; }
};

class EDXDrawError : public Exception {
 public:
  using Exception::Exception;
  [[nodiscard]] const char* ClassName() const override { return "EDXDrawError"; }
};

class EDXSoundError : public Exception {
 public:
  using Exception::Exception;
  [[nodiscard]] const char* ClassName() const override { return "EDXSoundError"; }
};

class EMCIDeviceError : public Exception {
 public:
  using Exception::Exception;
  [[nodiscard]] const char* ClassName() const override { return "EMCIDeviceError"; }
};

}  // namespace kirruvat::core
