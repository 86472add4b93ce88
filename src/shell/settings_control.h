// Puts the player's settings into effect and changes them by their keys,
// outside the game: the form never sees these keys, and nothing here
// touches a game variable or the generator.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/platform.h"
#include "shell/settings.h"

namespace kirruvat::shell {

class SettingsControl {
 public:
  // Called with the new settings after every change made in play.
  using SaveSettings = std::function<void(const PlayerSettings&)>;
  // Symbol mode and calm mode reach the pictures and the screens through
  // this, at start and at every change.
  using ShowSettings = std::function<void(const PlayerSettings&)>;

  SettingsControl(platform::Platform& platform, const PlayerSettings& settings, SaveSettings save,
                  ShowSettings show = {});

  // A key that went down: true when it was one of the settings' keys,
  // which is then handled here and goes no further.
  bool KeyDown(std::uint16_t key, bool alt);

  [[nodiscard]] const PlayerSettings& Settings() const { return Current; }

 private:
  void Apply();

  platform::Platform& Platform;
  PlayerSettings Current;
  SaveSettings Save;
  ShowSettings Show;
};

}  // namespace kirruvat::shell
