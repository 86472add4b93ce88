// A modal message with an error icon and an OK button.
#pragma once

#include <string>

namespace kirruvat::platform {

class ErrorBox {
 public:
  virtual ~ErrorBox() = default;
  virtual void Show(const std::string& title, const std::string& text) = 0;
};

}  // namespace kirruvat::platform
