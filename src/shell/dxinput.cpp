#include "shell/dxinput.h"

#include <array>
#include <cstdint>

#include "shell/frame_observer.h"

namespace kirruvat::shell {

using namespace core;

namespace {

// Keyboard.Assigns: up to three virtual-key codes per state; 0 is none.
struct Assign {
  int State;
  std::array<int, 3> Keys;
};
constexpr std::array<Assign, 7> KeyTable = {{
    {isUp, {0x4B, 0x26, 0x68}},     // K, Up, keypad 8
    {isDown, {0x4A, 0x28, 0x62}},   // J, Down, keypad 2
    {isLeft, {0x48, 0x25, 0x64}},   // H, Left, keypad 4
    {isRight, {0x4C, 0x27, 0x66}},  // L, Right, keypad 6
    {isButton1, {0x5A, 0x20, 0}},   // Z, Space
    {isButton2, {0x58, 0x0D, 0}},   // X, Enter
    {isButton9, {0x71, 0, 0}},      // F2
}};

// An axis scaled to -1000..+1000 reads 0 within half of each half-range.
int ScaledAxis(int raw) {
  const int scaled = raw < 0 ? raw * 1000 / 32768 : raw * 1000 / 32767;
  return (scaled > -500 && scaled < 500) ? 0 : scaled;
}

}  // namespace

TDXInputStates TDXInput::HeldBy(const platform::RawInput& raw) {
  TDXInputStates held;
  for (const Assign& assign : KeyTable) {
    for (const int key : assign.Keys) {
      if (key != 0 && raw.Keys.test(static_cast<std::size_t>(key))) held.set(static_cast<std::size_t>(assign.State));
    }
  }
  if (raw.JoystickPresent) {
    const int x = ScaledAxis(raw.AxisX);
    const int y = ScaledAxis(raw.AxisY);
    if (x < 0 || raw.HatLeft) held.set(isLeft);
    if (x > 0 || raw.HatRight) held.set(isRight);
    if (y < 0 || raw.HatUp) held.set(isUp);
    if (y > 0 || raw.HatDown) held.set(isDown);
    for (int n = 1; n <= 32; ++n) {
      if ((raw.Buttons >> (n - 1)) & 1U) held.set(static_cast<std::size_t>(n) + 3);
    }
  }
  return held;
}

void TDXInput::Update() {
  Raw = platform::RawInput{};
  Device.Read(Raw);
  const TDXInputStates held = HeldBy(Raw);
  if (Observer != nullptr) Observer->Polled(held);
  const TDXInputStates pressed = held & ~PreviousHeld;
  const TDXInputStates released = PreviousHeld & ~held;
  States |= pressed;
  States &= ~released;
  PreviousHeld = held;
}

}  // namespace kirruvat::shell
