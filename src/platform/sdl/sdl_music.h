// The title tune through FluidSynth. The cue output's mix pulls samples
// from one FluidSynth synthesiser, which keeps the
// General MIDI soundfont loaded for the whole run; FluidSynth's own MIDI
// player drives it. A rewind replaces only the player (a fresh one stands
// at the first tick), so Stop, Previous and Play never reload anything.
// Stop fades the output out over a few milliseconds rather than cutting it,
// which would click. The synthesiser is made and its soundfont read on a
// thread of its own while the game starts, FluidSynth itself loaded there
// too (see fluid_library.h); the first Previous or Play waits for it.
#pragma once

#include <fluidsynth/types.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/music_device.h"
#include "platform/sdl/sound_font_subset.h"

namespace kirruvat::platform::sdl {

class SdlSound;
struct FluidLibrary;

class SdlMusic final : public MusicDevice {
 public:
  // Where Debian installs a General MIDI soundfont; the first that exists
  // is used. The small TimGM6mb set loads fastest.
  static constexpr std::array<const char*, 3> SoundFonts = {
      "/usr/share/sounds/sf2/TimGM6mb.sf2",
      "/usr/share/sounds/sf3/default-GM.sf3",
      "/usr/share/sounds/sf2/default-GM.sf2",
  };

  // Plays through `output`'s mix once that is open; without an audio
  // output the tune is opened and checked all the same and plays unheard.
  // `soundFont` names another soundfont to use instead of those (tests).
  explicit SdlMusic(SdlSound& output, std::string soundFont = {})
      : Output(output), SoundFontPath(std::move(soundFont)) {}
  // Must go before the SdlSound it plays through.
  ~SdlMusic() override;
  SdlMusic(const SdlMusic&) = delete;
  SdlMusic& operator=(const SdlMusic&) = delete;

  // How long Stop takes to fade the tune out.
  static constexpr int FadeMilliseconds = 30;

  void Open(const std::string& path) override;
  // Starts the fade and returns; the audio thread ends the notes once the
  // output is silent. A Previous or Play given meanwhile waits for that.
  void Stop() override;
  void Previous() override;
  void Play() override;
  void SetVolume(int percent) override;

  // The soundfont in use (empty before Open).
  [[nodiscard]] const std::string& SoundFont() const { return SoundFontPath; }
  // True while the tune plays: Play given, no Stop or Previous since, and
  // the tune not yet at its end.
  [[nodiscard]] bool Playing();

 private:
  static void MixTune(void* self, std::int16_t* samples, int frames);
  void StartSynth();  // on the loader thread
  // Waits for the loader thread, if one runs, and puts its synthesiser to
  // work.
  void Ready();
  void Rewind();  // with Lock held
  // Scales the block by the fade's falling gain; ends the notes once it
  // reaches silence.
  void Fade(std::int16_t* samples, int frames);  // with Lock held
  void EndFade();                                // with Lock held
  // Lets a fade in progress finish before the tune is touched again.
  void AwaitFade(std::unique_lock<std::mutex>& guard);
  // Renders a moment of the synthesiser's output and throws it away. The
  // notes the player started in the last block of a mix only become
  // voices that a sounds-off or reset can reach once rendered; without
  // this, a stopped or rewound tune would ring on into the next start.
  void Settle();  // with Lock held
  void Release();

  SdlSound& Output;
  const FluidLibrary* Fluid = nullptr;  // once the loader has run
  std::vector<std::uint8_t> Tune;
  std::string SoundFontPath;
  // The presets the loaded subset of the soundfont was made for, once the
  // synthesiser runs; empty when the whole soundfont is loaded.
  PresetKeys SubsetFor;
  std::string SubsetName;  // what FluidSynth knows the subset by

  // Shared with the audio thread.
  std::mutex Lock;
  fluid_settings_t* Settings = nullptr;
  fluid_synth_t* Synth = nullptr;
  fluid_player_t* Player = nullptr;
  int PlayerVolume = 100;  // per cent, with Lock held
  bool Running = false;    // Play given, no Stop or Previous since
  int FadeFrames = 0;      // length of Stop's fade at the output's rate
  int FadeLeft = 0;        // frames of a fade still to render
  std::condition_variable FadeDone;
  bool AtEnd = false;   // the last play ran to the end of the tune
  int QuietFrames = 0;  // frames since the synthesiser last sounded
  bool Hooked = false;
  std::thread Loader;
  bool SynthTried = false;
  std::string LoadError;                   // why the synthesiser could not be started
  static constexpr int SettleFrames = 64;  // one FluidSynth block
  std::array<std::int16_t, 2 * SettleFrames> Scratch{};
};

}  // namespace kirruvat::platform::sdl
