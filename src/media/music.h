// MediaPlayer1: the title tune "4thmix.MID", opened at start-up; the
// screens only stop it, rewind it and start it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/music_device.h"

namespace kirruvat::media {

inline constexpr const char* TuneFileName = "4thmix.MID";

class TMediaPlayer {
 public:
  explicit TMediaPlayer(platform::MusicDevice& device) : Device(device) {}

  // The automatic open: the tune is looked for by its bare name in the
  // current directory, then in each of `folders` in order. Raises
  // EMCIDeviceError with the layer's message when it cannot be opened.
  void Open(const std::vector<std::filesystem::path>& folders);
  void Stop() { Device.Stop(); }
  void Previous() { Device.Previous(); }
  void Play() { Device.Play(); }

  [[nodiscard]] const std::filesystem::path& OpenedFile() const { return File; }

 private:
  platform::MusicDevice& Device;
  std::filesystem::path File;
};

}  // namespace kirruvat::media
