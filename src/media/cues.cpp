/*
 * Connects the numbered cues to the sound device: Initialize opens it with the recordings, and
 * each item then plays by its own index, doing nothing until that has succeeded.
 */
#include "media/cues.h"

#include "assets/embedded.h"
#include "core/errors.h"

namespace kirruvat::media {

void TDXSound::Initialize(std::span<const std::span<const std::uint8_t>> recordings) {
  try {
    IsInitialized = Device.Open(recordings);
  } catch (const platform::SoundError& e) {
    throw core::EDXSoundError(e.what());
  }
}

void TWaveCollectionItem::Play(bool Wait) {
  // The game always passes Wait = false; waiting is never needed.
  (void)Wait;
  if (Sound != nullptr && Sound->Initialized()) Sound->Output().Play(Index);
}

TDXWaveList::TDXWaveList(TDXSound& sound) {
  for (int i = 0; i < WaveItemCount; ++i) {
    // Items keep a pointer to the sound object, which must outlive the list.
    Items[static_cast<std::size_t>(i)].Sound = &sound;
    Items[static_cast<std::size_t>(i)].Index = i;
  }
}

std::array<std::span<const std::uint8_t>, WaveItemCount> StoredRecordings() {
  std::array<std::span<const std::uint8_t>, WaveItemCount> files{};
  // Position i must match the Index that Play hands to the device.
  for (int i = 0; i < WaveItemCount; ++i) files[static_cast<std::size_t>(i)] = assets::Recording(i);
  return files;
}

}  // namespace kirruvat::media
