// The cue output mixed in SDL's audio callback, recorded with SDL's disk driver:
// each recording sounds for its own length, copies overlap without
// cutting each other short, and the cues go quiet while the window is in
// the back and come back where they are.
#include <gtest/gtest.h>

#include "media/cues.h"
#include "support/disk_audio.h"
#include "support/headless_game.h"

namespace kirruvat {
namespace {

using testing::Frames;
using testing::MixCounter;

// The recording as the output plays it, as mono samples.
std::vector<float> Converted(const platform::sdl::SdlSound& sound, int item) {
  const std::span<const std::uint8_t> bytes = sound.Samples(item);
  std::vector<float> mono(bytes.size() / 4);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    std::int16_t left = 0;
    std::int16_t right = 0;
    std::memcpy(&left, bytes.data() + 4 * i, 2);
    std::memcpy(&right, bytes.data() + 4 * i + 2, 2);
    mono[i] = (static_cast<float>(left) + static_cast<float>(right)) / 65536.0F;
  }
  return mono;
}

// One session on the disk driver; the output is read once it is closed.
class Recorder {
 public:
  Recorder() : File(Dir.Path() / "out.raw") { testing::UseDiskAudio(File); }
  std::vector<float> Output() { return testing::ReadMono(File); }
  testing::TempDir Dir;
  std::filesystem::path File;
};

// Waits until no voice sounds, then lets a little silence follow.
void WaitUntilQuiet(platform::sdl::SdlSound& sound, const MixCounter& clock) {
  while (sound.Sounding() != 0) clock.Wait(1024);
  clock.Wait(Frames(0.1));
}

TEST(SoundCues, EachRecordingSoundsForItsOwnLength) {
  for (int item = 0; item < media::WaveItemCount; ++item) {
    SCOPED_TRACE("wave item " + std::to_string(item));
    Recorder recorder;
    std::vector<float> expected;
    {
      platform::sdl::SdlSound sound;
      ASSERT_TRUE(sound.Open(media::StoredRecordings()));
      expected = Converted(sound, item);
      MixCounter clock(sound);
      clock.Wait(Frames(0.05));
      sound.Play(item);
      WaitUntilQuiet(sound, clock);
    }
    const std::vector<float> out = recorder.Output();
    const testing::Span heard = testing::SoundingSpan(out);
    const testing::Span own = testing::SoundingSpan(expected);
    EXPECT_GT(testing::Rms(out, heard.Begin, heard.End), 0.01);
    EXPECT_NEAR(heard.Seconds(), own.Seconds(), 0.05);
  }
}

// The player's cue volume scales what is heard, and 0 is silence; the
// cue still sounds for its own length.
TEST(SoundCues, PlayerVolumeScalesTheCues) {
  const auto heard = [](int percent) {
    Recorder recorder;
    {
      platform::sdl::SdlSound sound;
      EXPECT_TRUE(sound.Open(media::StoredRecordings()));
      sound.SetVolume(percent);
      MixCounter clock(sound);
      clock.Wait(Frames(0.05));
      sound.Play(2);
      WaitUntilQuiet(sound, clock);
    }
    const std::vector<float> out = recorder.Output();
    return testing::Rms(out, 0, static_cast<std::int64_t>(out.size()));
  };
  const double full = heard(100);
  ASSERT_GT(full, 0.005);
  EXPECT_NEAR(heard(50) / full, 0.5, 0.02);
  EXPECT_EQ(heard(0), 0.0);
}

// Copies of one recording started about `Gap` apart: each plays to its
// end, so the output lasts from the first start to the last start plus
// one length and carries the energy of all copies (a restarted or cut
// voice would lose some). The starts are taken as they happened, since a
// busy machine may stretch the gaps.
TEST(SoundCues, CopiesOverlapAndNoneIsCutShort) {
  const struct {
    int Item;
    int Copies;
    double Gap;
  } cases[] = {
      {2, 2, 0.5},    // the maker's name said twice, half a second apart
      {4, 5, 0.067},  // step pops at the highest speed: four sound at once
  };
  constexpr std::int64_t buffer = 1024;
  for (const auto& c : cases) {
    SCOPED_TRACE("wave item " + std::to_string(c.Item));
    double single = 0.0;
    std::int64_t length = 0;
    {
      Recorder recorder;
      {
        platform::sdl::SdlSound sound;
        ASSERT_TRUE(sound.Open(media::StoredRecordings()));
        MixCounter clock(sound);
        sound.Play(c.Item);
        WaitUntilQuiet(sound, clock);
      }
      const std::vector<float> out = recorder.Output();
      single = testing::Energy(out);
      const testing::Span span = testing::SoundingSpan(out);
      length = span.End - span.Begin;
    }
    Recorder recorder;
    std::size_t voices = 0;
    std::vector<std::int64_t> starts;
    {
      platform::sdl::SdlSound sound;
      ASSERT_TRUE(sound.Open(media::StoredRecordings()));
      MixCounter clock(sound);
      for (int i = 0; i < c.Copies; ++i) {
        if (i > 0) clock.Wait(Frames(c.Gap));
        starts.push_back(clock.Now());
        sound.Play(c.Item);
      }
      WaitUntilQuiet(sound, clock);
      voices = sound.Voices(c.Item).size();
    }
    const std::vector<float> out = recorder.Output();
    // Copies certainly sounding together, by the starts seen.
    std::size_t together = 1;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      std::size_t sounding = 1;
      for (std::size_t j = 0; j < i; ++j) sounding += starts[i] - starts[j] < length - 2 * buffer ? 1 : 0;
      together = std::max(together, sounding);
    }
    EXPECT_GE(together, 2U);
    EXPECT_GE(voices, together);
    const double expected = static_cast<double>(starts.back() - starts.front() + length) / testing::Rate;
    EXPECT_NEAR(testing::SoundingSpan(out).Seconds(), expected, 0.06);
    EXPECT_NEAR(testing::Energy(out) / (c.Copies * single), 1.0, 0.1);
  }
}

TEST(SoundCues, VoicesAreReusedOnceSilent) {
  Recorder recorder;
  platform::sdl::SdlSound sound;
  ASSERT_TRUE(sound.Open(media::StoredRecordings()));
  MixCounter clock(sound);
  sound.Play(1);
  sound.Play(1);
  EXPECT_EQ(sound.Voices(1).size(), 2U);
  WaitUntilQuiet(sound, clock);
  sound.Play(1);
  sound.Play(1);
  sound.Play(1);
  EXPECT_EQ(sound.Voices(1).size(), 3U);
  // Another recording's voices are its own.
  EXPECT_EQ(sound.Voices(5).size(), 1U);
}

TEST(SoundCues, SilencedWhileTheWindowIsInTheBack) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
  Recorder recorder;
  const auto focus = [](Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    SDL_PushEvent(&e);
  };
  // Marks in mixed frames: each taken on the side of its call that keeps
  // the checks safe when the test thread runs late.
  std::int64_t started = 0;
  std::int64_t lost = 0;
  std::int64_t stillLost = 0;
  std::int64_t gained = 0;
  std::vector<float> own;
  {
    platform::sdl::SdlSound sound;
    ASSERT_TRUE(sound.Open(media::StoredRecordings()));
    own = Converted(sound, 0);
    MixCounter clock(sound);
    sound.Play(0);  // the longest recording, 2.47 s
    started = clock.Now();
    clock.Wait(Frames(0.6));
    focus(SDL_WINDOWEVENT_FOCUS_LOST);
    lost = clock.Now();
    EXPECT_FALSE(sound.Audible());
    stillLost = clock.Wait(Frames(0.6));
    focus(SDL_WINDOWEVENT_FOCUS_GAINED);
    gained = clock.Now();
    EXPECT_TRUE(sound.Audible());
    WaitUntilQuiet(sound, clock);
  }
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  const std::vector<float> out = recorder.Output();
  // Where the recording began in the output (within a 10 ms window), and
  // so where each mark falls, within a buffer.
  const testing::Span span = testing::SoundingSpan(out);
  const testing::Span ownSpan = testing::SoundingSpan(own);
  const std::int64_t start = span.Begin - ownSpan.Begin;
  const std::int64_t buffer = 1024;
  const auto at = [&](std::int64_t mark) { return start + (mark - started); };
  EXPECT_EQ(testing::Rms(out, at(lost) + 2 * buffer, at(stillLost) - 2 * buffer), 0.0);
  // Back again at the recording's own place: it went on unheard, so it
  // ends when it would have ended.
  EXPECT_GT(testing::Rms(out, at(gained) + 2 * buffer, at(gained) + Frames(0.5)), 0.0);
  EXPECT_NEAR(static_cast<double>(span.End - start - ownSpan.End) / testing::Rate, 0.0, 0.05);
}

TEST(SoundCues, NoSoundDeviceIsAbsorbed) {
  setenv("SDL_AUDIODRIVER", "kirruvat-no-such-driver", 1);
  platform::sdl::SdlSound sound;
  EXPECT_FALSE(sound.Open(media::StoredRecordings()));
  EXPECT_FALSE(sound.DeviceOpen());
  sound.Play(0);  // nothing, and nothing breaks
  EXPECT_TRUE(sound.Voices(0).empty());
}

TEST(SoundCues, ABrokenRecordingEndsTheStart) {
  testing::TempDir dir;
  testing::UseDiskAudio(dir.Path() / "out.raw");
  auto recordings = media::StoredRecordings();
  static const std::uint8_t junk[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'J', 'U', 'N', 'K'};
  recordings[3] = junk;
  platform::sdl::SdlSound sound;
  EXPECT_THROW(sound.Open(recordings), platform::SoundError);
  EXPECT_FALSE(sound.DeviceOpen());
  // The device was given back: a second try with good recordings works.
  EXPECT_TRUE(sound.Open(media::StoredRecordings()));
}

// Without a device the game runs on: the chain cue neither sounds nor
// holds the game, and it stays queued.
TEST(SoundCues, NoDeviceMeansNoChainPauseAndTheCueStaysQueued) {
  const struct {
    bool Sound;
    std::uint64_t Pause;
    std::int32_t After;
  } cases[] = {{true, 200000, core::cueNone}, {false, 0, core::cueChain}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sound ? "with a device" : "without a device");
    testing::HeadlessGame game({.Sound = c.Sound});
    game.Game().GameState = -1;  // no section runs: only the dispatch
    game.Game().PendingCue = core::cueChain;
    const std::uint64_t before = game.Platform.Time.Micros;
    game.Frame();
    EXPECT_EQ(game.Platform.Time.Micros - before, c.Pause);
    EXPECT_EQ(game.Game().PendingCue, c.After);
    EXPECT_EQ(game.Platform.Sound.Played.size(), c.Sound ? 1U : 0U);
  }
}

}  // namespace
}  // namespace kirruvat
