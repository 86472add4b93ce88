// The run-time library's file errors and the error box's text; the other
// failures are the core's (core/errors.h), named here as well, since the
// shell is where every one of them is caught and shown.
#pragma once

#include <string>

#include "core/errors.h"

namespace kirruvat::shell {

using core::EDXDrawError;
using core::EDXSoundError;
using core::EMCIDeviceError;
using core::Exception;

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

// The error box's text for a message: "." is appended when the message's
// last character sorts after ".".
std::string ErrorBoxText(const std::string& message);

}  // namespace kirruvat::shell
