// The title tune through the mixer's music hook and FluidSynth, recorded
// with SDL's disk driver: it sounds, Stop silences it, Previous and Play
// start it again from its very beginning, and a finished tune starts over
// on the next Play. The open refuses what is not a readable MIDI file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "media/cues.h"
#include "platform/sdl/sdl_music.h"
#include "support/disk_audio.h"
#include "support/headless_game.h"

namespace kirruvat {
namespace {

using testing::Frames;
using testing::MixCounter;

const std::string TunePath = std::string(KIRRUVAT_SOURCE_DIR) + "/assets/tune/4thmix.MID";

double Millis(const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The first sample at or after `from` louder than `level`.
std::int64_t Onset(const std::vector<float>& s, std::int64_t from, float level = 0.01F) {
  for (auto i = static_cast<std::size_t>(std::max<std::int64_t>(from, 0)); i < s.size(); ++i) {
    if (std::abs(s[i]) > level) return static_cast<std::int64_t>(i);
  }
  return static_cast<std::int64_t>(s.size());
}

// How far two stretches of the output differ, relative to the first, at
// the best alignment within one FluidSynth block (the two starts may sit
// differently on its 64-frame grid).
double Difference(const std::vector<float>& s, std::int64_t a, std::int64_t b, std::int64_t length) {
  double best = 1e9;
  for (std::int64_t k = -64; k <= 64; ++k) {
    double diff = 0.0;
    double ref = 0.0;
    for (std::int64_t i = 0; i < length; ++i) {
      const double x = s[static_cast<std::size_t>(a + i)];
      const double y = s[static_cast<std::size_t>(b + k + i)];
      diff += (x - y) * (x - y);
      ref += x * x;
    }
    best = std::min(best, std::sqrt(diff / ref));
  }
  return best;
}

constexpr std::int64_t Buffer = 1024;

// A run of the tune on the disk driver. Marks are mixer frame counts taken
// when a call was made; the file also holds the buffers mixed before the
// counter was installed, so marks are placed in the file through the first
// Play: nothing is written but zeros until the synthesiser first renders
// (its dither is never exactly zero), which is within a buffer of it.
class Session {
 public:
  explicit Session(int delayMs = 1) : File(Dir.Path() / "out.raw") { testing::UseDiskAudio(File, delayMs); }

  void Read(std::int64_t firstPlay) {
    Out = testing::ReadMono(File);
    Shift = Onset(Out, 0, 0.0F) - firstPlay;
  }
  [[nodiscard]] std::int64_t At(std::int64_t mark) const { return mark + Shift; }
  [[nodiscard]] double Rms(std::int64_t from, std::int64_t to) const { return testing::Rms(Out, At(from), At(to)); }
  // The tune's first note after the call made at `mark`.
  [[nodiscard]] std::int64_t NoteAfter(std::int64_t mark) const { return Onset(Out, At(mark) - Buffer); }

  testing::TempDir Dir;
  std::filesystem::path File;
  std::vector<float> Out;
  std::int64_t Shift = 0;
};

TEST(TitleTune, StopSilencesAndPreviousPlayStartsFromTheBeginning) {
  Session session;
  std::int64_t play1 = 0;
  std::int64_t stop1 = 0;
  std::int64_t play2 = 0;
  std::int64_t stop2 = 0;
  double stopMs = 0.0;
  double previousMs = 0.0;
  double playMs = 0.0;
  {
    platform::sdl::SdlSound sound;
    ASSERT_TRUE(sound.Open(media::StoredRecordings()));
    platform::sdl::SdlMusic music(sound);
    MixCounter clock;
    music.Open(TunePath);
    EXPECT_FALSE(music.SoundFont().empty());
    clock.Wait(Frames(0.2));
    // As the title screen does it: Previous, then Play.
    music.Previous();
    play1 = clock.Now();
    music.Play();
    EXPECT_TRUE(music.Playing());
    stop1 = clock.Wait(Frames(3.0));
    stopMs = Millis([&] { music.Stop(); });
    EXPECT_FALSE(music.Playing());
    clock.Wait(Frames(1.0));
    previousMs = Millis([&] { music.Previous(); });
    play2 = clock.Now();
    playMs = Millis([&] { music.Play(); });
    stop2 = clock.Wait(Frames(3.0));
    music.Stop();
    clock.Wait(Frames(0.2));
  }
  std::printf("Stop %.3f ms, Previous %.3f ms, Play %.3f ms\n", stopMs, previousMs, playMs);
  session.Read(play1);
  EXPECT_GE(session.Shift, 0);

  EXPECT_GT(session.Rms(play1, stop1), 0.005);
  // Stopped within a buffer or two: silence until the next Play.
  EXPECT_EQ(session.Rms(stop1 + 2 * Buffer, play2 - Buffer), 0.0);
  EXPECT_GT(session.Rms(play2, stop2), 0.005);

  // The second start is the first one again: the same first half second,
  // up to FluidSynth's dither and the state of its effects (a resumed or
  // other stretch of the tune differs by more than half).
  const std::int64_t note1 = session.NoteAfter(play1);
  const std::int64_t note2 = session.NoteAfter(play2);
  EXPECT_LE(note1 - session.At(play1), 2 * Buffer);
  EXPECT_LE(note2 - session.At(play2), 2 * Buffer);
  EXPECT_LT(Difference(session.Out, note1, note2, Frames(0.5)), 0.1);
}

TEST(TitleTune, StopThenPlayGoesOnFromTheSamePlace) {
  Session session;
  std::int64_t play1 = 0;
  std::int64_t play2 = 0;
  {
    platform::sdl::SdlSound sound;
    ASSERT_TRUE(sound.Open(media::StoredRecordings()));
    platform::sdl::SdlMusic music(sound);
    MixCounter clock;
    music.Open(TunePath);
    play1 = clock.Now();
    music.Play();
    clock.Wait(Frames(2.3));
    music.Stop();
    clock.Wait(Frames(0.5));
    play2 = clock.Now();
    music.Play();
    clock.Wait(Frames(1.5));
    music.Stop();
    clock.Wait(Frames(0.1));
  }
  session.Read(play1);
  // It sounds again at once, and not with the tune's opening: the first
  // half second after the second Play is the one after the stop point.
  const std::int64_t note1 = session.NoteAfter(play1);
  const std::int64_t resumed = session.At(play2) + Buffer;
  EXPECT_GT(testing::Rms(session.Out, resumed, resumed + Frames(1.0)), 0.005);
  EXPECT_GT(Difference(session.Out, note1, session.NoteAfter(play2), Frames(0.5)), 0.5);
}

TEST(TitleTune, PlaysOnceAndAFinishedTuneStartsOverOnPlay) {
  Session session(0);  // the whole tune, as fast as it renders
  std::int64_t play1 = 0;
  std::int64_t play2 = 0;
  {
    platform::sdl::SdlSound sound;
    ASSERT_TRUE(sound.Open(media::StoredRecordings()));
    platform::sdl::SdlMusic music(sound);
    MixCounter clock;
    music.Open(TunePath);
    play1 = clock.Now();
    music.Play();
    // Two and a half minutes of audio at most: the tune is shorter.
    for (int i = 0; i < 150 && music.Playing(); ++i) clock.Wait(Frames(1.0));
    EXPECT_FALSE(music.Playing());
    clock.Wait(Frames(4.0));  // the last notes ring out, then silence
    play2 = clock.Now();
    music.Play();  // at the end: rewinds first
    clock.Wait(Frames(1.0));
    music.Stop();
  }
  session.Read(play1);
  // Once through: silence after the tune, no repeat.
  EXPECT_EQ(session.Rms(play2 - Frames(0.5), play2 - Buffer), 0.0);
  EXPECT_LT(Difference(session.Out, session.NoteAfter(play1), session.NoteAfter(play2), Frames(0.5)), 0.1);
}

TEST(TitleTune, WithoutAnAudioOutputTheTuneStillOpensAndPlaysUnheard) {
  setenv("SDL_AUDIODRIVER", "kirruvat-no-such-driver", 1);
  platform::sdl::SdlSound sound;
  ASSERT_FALSE(sound.Open(media::StoredRecordings()));
  platform::sdl::SdlMusic music(sound);
  EXPECT_NO_THROW(music.Open(TunePath));
  music.Stop();
  music.Previous();
  music.Play();
  EXPECT_TRUE(music.Playing());
  music.Stop();
  EXPECT_FALSE(music.Playing());
  // Its checks still count.
  EXPECT_THROW(music.Open(TunePath + ".missing"), platform::MusicError);
}

TEST(TitleTune, OpenRefusesWhatIsNotAReadableMidiFile) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  testing::TempDir dir;
  const std::filesystem::path folder = dir.Path() / "folder.MID";
  std::filesystem::create_directory(folder);
  const std::filesystem::path text = dir.Path() / "text.MID";
  std::ofstream(text) << "not a tune at all";
  const std::filesystem::path riff = dir.Path() / "riff.MID";
  std::ofstream(riff, std::ios::binary) << "RIFF\x10\0\0\0RMIDdata";
  const std::filesystem::path empty = dir.Path() / "empty.MID";
  std::ofstream{empty};
  const struct {
    std::filesystem::path Path;
    const char* Says;
  } cases[] = {
      {dir.Path() / "4thmix.MID", "見つかりません"},
      {folder, "読み込めません"},
      {text, "MIDI ファイルではありません"},
      {riff, "MIDI ファイルではありません"},
      {empty, "MIDI ファイルではありません"},
  };
  platform::sdl::SdlSound sound;
  ASSERT_TRUE(sound.Open(media::StoredRecordings()));
  platform::sdl::SdlMusic music(sound);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.string());
    try {
      music.Open(c.Path.string());
      ADD_FAILURE() << "opened";
    } catch (const platform::MusicError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.Says), std::string::npos) << message;
      EXPECT_NE(message.find(c.Path.string()), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace kirruvat
