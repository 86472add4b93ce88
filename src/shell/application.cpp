/*
 * Drives the form from platform events and the frame timer. Run empties the event queue through
 * HandleEvent before each Idle call, so waiting input acts ahead of the frame step. Idle steps
 * only while the application is active and the timer on, which the display's start handler sees
 * to.
 */
#include "shell/application.h"

#include "shell/errors.h"
#include "shell/form.h"
#include "shell/settings_control.h"

namespace kirruvat::shell {

void TApplication::ShowException(const std::exception& e) { Platform.Errors.Show(Title, ErrorBoxText(e.what())); }

void TApplication::ShowMainForm(TForm1& form) {
  // The first activation writes the file back before the display starts.
  try {
    // Called directly, since DXDraw1.Finalize fires OnFinalize only for a display that is already
    // running.
    form.DXDraw1Finalize();
  } catch (const std::exception& e) {
    ShowException(e);
  }
  try {
    form.DXDraw1.Initialize();
  } catch (const std::exception& e) {
    ShowException(e);  // the window stays empty; Esc still ends the program
  }
}

void TApplication::HandleEvent(TForm1& form, const platform::Event& event) {
  using Kind = platform::Event::Kind;
  switch (event.Type) {
    case Kind::KeyDown: {
      if (Settings != nullptr && Settings->KeyDown(event.Key, event.Alt)) break;
      // A copy, because FormKeyDown takes the key by reference and sets it to 0 for Esc and
      // Alt+Up.
      std::uint16_t key = event.Key;
      const TShiftState shift = (event.Shift ? ssShift : 0U) | (event.Alt ? ssAlt : 0U) | (event.Ctrl ? ssCtrl : 0U);
      try {
        form.FormKeyDown(key, shift);
      } catch (const std::exception& e) {
        ShowException(e);
      }
      break;
    }
    case Kind::Activated:
      // Time spent inactive must not count into the next LagCount; a repeated activation leaves
      // the timer alone.
      if (!IsActive) form.DXTimer1.Restart();
      IsActive = true;
      break;
    case Kind::Deactivated: IsActive = false; break;
    case Kind::Quit: Terminate(); break;
    case Kind::None: break;
  }
}

bool TApplication::Idle(TForm1& form) {
  if (!form.DXTimer1.Enabled() || !IsActive) return false;
  try {
    form.DXTimer1Timer(form.DXTimer1.NextLagCount());
  } catch (const std::exception& e) {
    // A step that threw midway may still hold the surface, and Flip throws while it is held.
    form.DXDraw1.Canvas.Release();
    ShowException(e);
  }
  return true;
}

void TApplication::Run(TForm1& form) {
  platform::Event event;
  while (!IsTerminated) {
    while (!IsTerminated && Platform.Events.Poll(event)) HandleEvent(form, event);
    if (IsTerminated) break;
    if (!Idle(form)) Platform.Events.Wait();
  }
}

void TApplication::CloseMainForm(TForm1& form) {
  try {
    form.DXDraw1.Finalize();
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

std::string FinalErrorText(const std::exception& e) {
  // Errors outside the Exception family, such as std::bad_alloc, have no ClassName and go by the
  // plain name.
  const auto* known = dynamic_cast<const Exception*>(&e);
  const std::string className = known != nullptr ? known->ClassName() : "Exception";
  return "例外 " + className + " がモジュール kirruvat で発生しました。\n" + ErrorBoxText(e.what());
}

}  // namespace kirruvat::shell
