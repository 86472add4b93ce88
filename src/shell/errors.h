// The game's failures, as exceptions carrying the message the error box
// shows and the name of their class (the final box names it).
#pragma once

#include <stdexcept>
#include <string>

namespace kirruvat::shell {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  [[nodiscard]] virtual const char* ClassName() const { return "Exception"; }
};

// A file error of the run-time library, by system error code.
class EInOutError : public Exception {
 public:
  explicit EInOutError(int code);
  [[nodiscard]] const char* ClassName() const override { return "EInOutError"; }
  [[nodiscard]] int ErrorCode() const { return Code; }
  static std::string MessageFor(int code);

 private:
  int Code;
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

// The error box's text for a message: "." is appended when the message's
// last character sorts after ".".
std::string ErrorBoxText(const std::string& message);

}  // namespace kirruvat::shell
