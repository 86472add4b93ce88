/*
 * Finds and opens the tune and passes playback calls to the device, turning a platform::MusicError
 * into the core's EMCIDeviceError.
 */
#include "media/music.h"

#include <system_error>

#include "core/errors.h"

namespace kirruvat::media {

void TMediaPlayer::Open(const std::vector<std::filesystem::path>& folders) {
  std::filesystem::path chosen = TuneFileName;
  // Given an error_code, exists() returns false instead of throwing, so an unreadable folder is
  // passed over.
  std::error_code ignored;
  if (!std::filesystem::exists(chosen, ignored)) {
    for (const std::filesystem::path& folder : folders) {
      const std::filesystem::path candidate = folder / TuneFileName;
      if (std::filesystem::exists(candidate, ignored)) {
        chosen = candidate;
        break;
      }
    }
  }
  try {
    // If no folder has the tune, the bare name is still tried, so the failure is reported by the
    // device.
    Device.Open(chosen.string());
  } catch (const platform::MusicError& e) {
    throw core::EMCIDeviceError(e.what());
  }
  File = chosen;
}

void TMediaPlayer::Previous() {
  try {
    Device.Previous();
  } catch (const platform::MusicError& e) {
    throw core::EMCIDeviceError(e.what());
  }
}

void TMediaPlayer::Play() {
  try {
    Device.Play();
  } catch (const platform::MusicError& e) {
    throw core::EMCIDeviceError(e.what());
  }
}

}  // namespace kirruvat::media
