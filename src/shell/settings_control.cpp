/*
 * Keeps the current settings, tries each key on a copy, and only when the copy differs makes it
 * current, applies it and then saves it. The constructor applies without saving.
 */
#include "shell/settings_control.h"

#include <utility>

namespace kirruvat::shell {

SettingsControl::SettingsControl(platform::Platform& platform, const PlayerSettings& settings, SaveSettings save,
                                 ShowSettings show)
    : Platform(platform), Current(settings), Save(std::move(save)), Show(std::move(show)) {
  Apply();
}

bool SettingsControl::KeyDown(std::uint16_t key, bool alt) {
  PlayerSettings changed = Current;
  if (!ApplySettingsKey(changed, key, alt)) return false;
  // A volume already at its end is no change and no write.
  if (changed == Current) return true;
  Current = changed;
  Apply();
  if (Save) Save(Current);
  return true;
}

void SettingsControl::Apply() {
  // Mute sends 0 but leaves the volumes in Current alone, so switching it off brings back, say,
  // 70.
  Platform.Sound.SetVolume(Current.Mute ? 0 : Current.CueVolume);
  Platform.Music.SetVolume(Current.Mute ? 0 : Current.MusicVolume);
  if (Show) Show(Current);
}

}  // namespace kirruvat::shell
