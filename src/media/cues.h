// DXSound1 and DXWaveList1: the sound output and the seven recorded cues.
// Game events only set PendingCue; the frame driver plays it through here.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/sound_device.h"

namespace kirruvat::media {

inline constexpr int WaveItemCount = 7;

class TDXSound {
 public:
  explicit TDXSound(platform::SoundDevice& device) : Device(device) {}
  // Opens the device with the recordings; a missing device is absorbed
  // (the game runs silently), any other failure raises EDXSoundError.
  void Initialize(std::span<const std::span<const std::uint8_t>> recordings);
  [[nodiscard]] bool Initialized() const { return IsInitialized; }
  platform::SoundDevice& Output() { return Device; }

 private:
  platform::SoundDevice& Device;
  bool IsInitialized = false;
};

class TWaveCollectionItem {
 public:
  // Starts the recording and returns at once (Wait = false); a copy still
  // sounding is left to finish and a new one overlaps it.
  void Play(bool Wait);

 private:
  friend class TDXWaveList;
  TDXSound* Sound = nullptr;
  int Index = 0;
};

class TDXWaveList {
 public:
  explicit TDXWaveList(TDXSound& sound);
  std::array<TWaveCollectionItem, WaveItemCount> Items;
};

// The recordings stored inside the program, by wave item.
std::array<std::span<const std::uint8_t>, WaveItemCount> StoredRecordings();

}  // namespace kirruvat::media
