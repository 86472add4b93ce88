// MediaPlayer1: the title tune "4thmix.MID", opened at start-up; the
// screens only stop it, rewind it and start it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/ports.h"
#include "platform/music_device.h"

namespace kirruvat::media {

inline constexpr const char* TuneFileName = "4thmix.MID";

class TMediaPlayer final : public core::MusicPort {
 public:
  explicit TMediaPlayer(platform::MusicDevice& device) : Device(device) {}

  // The automatic open: the tune is looked for by its bare name in the
  // current directory, then in each of `folders` in order. Raises
  // EMCIDeviceError with the layer's message when it cannot be opened.
  void Open(const std::vector<std::filesystem::path>& folders);
  void Stop() override { Device.Stop(); }
  // A synthesiser that could not be made after the open (its library or
  // soundfont unreadable) is reported by the first of these to need it,
  // as EMCIDeviceError; the tune then stays silent.
  void Previous() override;
  void Play() override;

  [[nodiscard]] const std::filesystem::path& OpenedFile() const { return File; }

 private:
  platform::MusicDevice& Device;
  std::filesystem::path File;
};

}  // namespace kirruvat::media
