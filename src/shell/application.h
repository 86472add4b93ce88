// The application object: its title, the message loop, and the error box
// that catches whatever escapes a handler or the frame step.
#pragma once

#include <exception>
#include <string>

#include "platform/platform.h"

namespace kirruvat::shell {

class TForm1;
class SettingsControl;

class TApplication {
 public:
  explicit TApplication(platform::Platform& platform) : Platform(platform) {}

  std::string Title;
  // The player's settings, whose keys are taken before the form's; none
  // when the program has none (the runner, a replay).
  SettingsControl* Settings = nullptr;

  void Terminate() { IsTerminated = true; }
  [[nodiscard]] bool Terminated() const { return IsTerminated; }
  [[nodiscard]] bool Active() const { return IsActive; }

  // The error box for an exception that left a handler: its message with
  // the "." rule, titled with the application title. Then carry on.
  void ShowException(const std::exception& e);

  // The form's window is shown: its first activation, then the display's
  // own start.
  void ShowMainForm(TForm1& form);
  // One window event, handled as the message loop handles it.
  void HandleEvent(TForm1& form, const platform::Event& event);
  // One call of the frame timer, if it is on and the application active.
  // Returns whether the frame step was called.
  bool Idle(TForm1& form);
  // The message loop, until Terminate.
  void Run(TForm1& form);
  // Destroys the form's window: the display stops (writing the file).
  void CloseMainForm(TForm1& form);

 private:
  platform::Platform& Platform;
  bool IsTerminated = false;
  bool IsActive = true;
};

// The final error box of a start-up that failed before the form existed,
// titled "アプリケーション エラー"; the process then ends with exit code 1.
std::string FinalErrorText(const std::exception& e);

}  // namespace kirruvat::shell
