// The title tune through FluidSynth under the cue output's mix, recorded
// with SDL's disk driver: it sounds, Stop silences it, Previous and Play
// start it again from its very beginning, and a finished tune starts over
// on the next Play. The open refuses what is not a readable MIDI file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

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

// A stretch of exact zeros in the output. While the synthesiser renders,
// its dither keeps the output off zero; only a stopped tune (or one whose
// last notes have died away) gives zeros, so the silences mark the calls
// in the recording without relying on when the test thread ran.
struct Silence {
  std::int64_t Begin = 0;
  std::int64_t End = 0;
  [[nodiscard]] std::int64_t Length() const { return End - Begin; }
};

// The first run of zeros at least `length` long from `from` on.
Silence FirstSilence(const std::vector<float>& s, std::int64_t from, std::int64_t length) {
  Silence run{from, from};
  for (auto i = static_cast<std::size_t>(from); i < s.size(); ++i) {
    if (s[i] != 0.0F) {
      if (run.Length() >= length) return run;
      run = {static_cast<std::int64_t>(i) + 1, static_cast<std::int64_t>(i) + 1};
    } else {
      run.End = static_cast<std::int64_t>(i) + 1;
    }
  }
  return run.Length() >= length ? run
                                : Silence{static_cast<std::int64_t>(s.size()), static_cast<std::int64_t>(s.size())};
}

class Session {
 public:
  explicit Session(int delayMs = 1) : File(Dir.Path() / "out.raw") { testing::UseDiskAudio(File, delayMs); }
  std::vector<float> Output() const { return testing::ReadMono(File); }
  testing::TempDir Dir;
  std::filesystem::path File;
};

TEST(TitleTune, StopSilencesAndPreviousPlayStartsFromTheBeginning) {
  Session session;
  double stopMs = 0.0;
  double previousMs = 0.0;
  double playMs = 0.0;
  {
    platform::sdl::SdlSound sound;
    ASSERT_TRUE(sound.Open(media::StoredRecordings()));
    platform::sdl::SdlMusic music(sound);
    MixCounter clock(sound);
    music.Open(TunePath);
    EXPECT_FALSE(music.SoundFont().empty());
    clock.Wait(Frames(0.2));
    // As the title screen does it: Previous, then Play.
    music.Previous();
    music.Play();
    EXPECT_TRUE(music.Playing());
    // The window goes to the back: the cues fall silent, the tune plays on.
    clock.Wait(Frames(1.5));
    sound.SetAudible(false);
    clock.Wait(Frames(1.5));
    stopMs = Millis([&] { music.Stop(); });
    EXPECT_FALSE(music.Playing());
    sound.SetAudible(true);
    clock.Wait(Frames(1.0));
    previousMs = Millis([&] { music.Previous(); });
    playMs = Millis([&] { music.Play(); });
    clock.Wait(Frames(3.0));
    music.Stop();
  }
  std::printf("Stop %.3f ms, Previous %.3f ms, Play %.3f ms\n", stopMs, previousMs, playMs);
  const std::vector<float> out = session.Output();

  // Nothing before the first Play, not even from Previous.
  const std::int64_t note1 = Onset(out, 0);
  ASSERT_LT(note1, static_cast<std::int64_t>(out.size()));
  EXPECT_EQ(testing::Rms(out, 0, note1 - Frames(0.05)), 0.0);
  // Stop gives silence, for the whole second before the next Play.
  const Silence stopped = FirstSilence(out, note1, Frames(0.5));
  EXPECT_GE(stopped.Length(), Frames(1.0) - 2 * Buffer);
  EXPECT_GT(testing::Rms(out, note1, note1 + Frames(1.0)), 0.005);
  EXPECT_GT(testing::Rms(out, stopped.Begin - Frames(1.0), stopped.Begin), 0.005);  // unheard cues

  // The second start is the first one again, at once: the same first half
  // second, up to FluidSynth's dither and the state of its effects (a
  // resumed or other stretch of the tune differs by more than half).
  const std::int64_t note2 = Onset(out, stopped.End);
  EXPECT_LE(note2 - stopped.End, 2 * Buffer);
  EXPECT_GT(testing::Rms(out, note2, note2 + Frames(2.0)), 0.005);
  EXPECT_LT(Difference(out, note1, note2, Frames(0.5)), 0.1);
}

// The player's music volume scales the tune from its first note on, and
// 0 silences it.
TEST(TitleTune, PlayerVolumeScalesTheTune) {
  const auto opening = [](int percent) {
    Session session;
    {
      platform::sdl::SdlSound sound;
      EXPECT_TRUE(sound.Open(media::StoredRecordings()));
      platform::sdl::SdlMusic music(sound);
      music.SetVolume(percent);
      MixCounter clock(sound);
      music.Open(TunePath);
      music.Play();
      clock.Wait(Frames(2.0));
      music.Stop();
    }
    const std::vector<float> out = session.Output();
    const std::int64_t note = Onset(out, 0, 0.002F);
    return note >= static_cast<std::int64_t>(out.size()) ? 0.0 : testing::Rms(out, note, note + Frames(1.0));
  };
  const double full = opening(100);
  ASSERT_GT(full, 0.005);
  EXPECT_NEAR(opening(50) / full, 0.5, 0.05);
  EXPECT_EQ(opening(0), 0.0);
}

TEST(TitleTune, StopThenPlayGoesOnFromTheSamePlace) {
  Session session;
  {
    platform::sdl::SdlSound sound;
    ASSERT_TRUE(sound.Open(media::StoredRecordings()));
    platform::sdl::SdlMusic music(sound);
    MixCounter clock(sound);
    music.Open(TunePath);
    music.Play();
    clock.Wait(Frames(2.3));
    music.Stop();
    clock.Wait(Frames(0.5));
    music.Play();
    clock.Wait(Frames(1.5));
    music.Stop();
  }
  const std::vector<float> out = session.Output();
  // It sounds again at once, and not with the tune's opening: what follows
  // the second Play is what followed the stop point.
  const std::int64_t note1 = Onset(out, 0);
  const Silence stopped = FirstSilence(out, note1, Frames(0.3));
  ASSERT_LT(stopped.End, static_cast<std::int64_t>(out.size()));
  EXPECT_GT(testing::Rms(out, stopped.End, stopped.End + Frames(1.0)), 0.005);
  EXPECT_GT(Difference(out, note1, Onset(out, stopped.End), Frames(0.5)), 0.5);
}

TEST(TitleTune, PlaysOnceAndAFinishedTuneStartsOverOnPlay) {
  Session session(0);  // the whole tune, as fast as it renders
  {
    platform::sdl::SdlSound sound;
    ASSERT_TRUE(sound.Open(media::StoredRecordings()));
    platform::sdl::SdlMusic music(sound);
    MixCounter clock(sound);
    music.Open(TunePath);
    music.Play();
    // A minute of audio at most: the tune is shorter.
    for (int i = 0; i < 60 && music.Playing(); ++i) clock.Wait(Frames(1.0));
    EXPECT_FALSE(music.Playing());
    clock.Wait(Frames(5.0));  // the last notes ring out, then silence
    music.Play();             // at the end: rewinds first
    clock.Wait(Frames(1.0));
    music.Stop();
  }
  const std::vector<float> out = session.Output();
  // Once through: after the tune, silence and no repeat, until the next
  // Play starts it from its beginning.
  const std::int64_t note1 = Onset(out, 0);
  const Silence ended = FirstSilence(out, note1, Frames(1.0));
  ASSERT_LT(ended.End, static_cast<std::int64_t>(out.size()));
  const std::int64_t note2 = Onset(out, ended.End);
  EXPECT_LE(note2 - ended.End, 2 * Buffer);
  EXPECT_LT(Difference(out, note1, note2, Frames(0.5)), 0.1);

  // The title screen lasts 40 s at 60 Hz and starts the tune over on every
  // visit: the whole tune, its last chord ringing out included, is heard
  // within it. Heard means louder than 40 dB below the loudest moment.
  const std::vector<float> tune(out.begin() + note1, out.begin() + ended.Begin);
  const testing::Span heard = testing::SoundingSpan(tune, 0.01);
  std::printf("the tune sounds for %.2f s\n", heard.Seconds());
  EXPECT_LT(heard.Begin, Frames(0.05));
  EXPECT_GE(heard.Seconds(), 34.0);
  EXPECT_LE(heard.Seconds(), 39.0);
  // It opens about as loud as it goes on: its first two bars (at 144 to
  // the quarter) within 6 dB of the body of the tune.
  const double opening = testing::Rms(tune, 0, Frames(2 * 4 * 60.0 / 144));
  const double body = testing::Rms(tune, Frames(2 * 4 * 60.0 / 144), heard.End - Frames(4.0));
  const double db = 20.0 * std::log10(opening / body);
  std::printf("the opening is %+.1f dB against the rest\n", db);
  EXPECT_GT(db, -6.0);
  EXPECT_LT(db, 6.0);
}

// Records the mixed output in the output's post-mix hook, so a position in
// the recording is exactly the count of frames mixed when a call was made
// (up to the one block that may be in the middle of mixing).
class Recorder {
 public:
  explicit Recorder(platform::sdl::SdlSound& sound) : Sound(sound) {
    Samples.reserve(static_cast<std::size_t>(Frames(10.0)));
    Sound.SetPostMix(&Recorder::Take, this);
  }
  ~Recorder() { Sound.SetPostMix(nullptr, nullptr); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::int64_t Now() {
    const std::lock_guard<std::mutex> guard(Lock);
    return static_cast<std::int64_t>(Samples.size());
  }
  void Wait(std::int64_t frames) {
    const std::int64_t target = Now() + frames;
    while (Now() < target) SDL_Delay(1);
  }
  std::vector<float> Output() {
    const std::lock_guard<std::mutex> guard(Lock);
    return Samples;
  }

 private:
  static void Take(void* self, std::uint8_t* stream, int length) {
    auto& recorder = *static_cast<Recorder*>(self);
    const std::lock_guard<std::mutex> guard(recorder.Lock);
    for (int i = 0; i + 3 < length; i += 4) {
      std::int16_t left = 0;
      std::int16_t right = 0;
      std::memcpy(&left, stream + i, 2);
      std::memcpy(&right, stream + i + 2, 2);
      recorder.Samples.push_back((static_cast<float>(left) + static_cast<float>(right)) / 65536.0F);
    }
  }
  platform::sdl::SdlSound& Sound;
  std::mutex Lock;
  std::vector<float> Samples;
};

TEST(TitleTune, StopFadesOutInsteadOfCutting) {
  Session session;
  std::int64_t stopAt = 0;
  std::vector<float> out;
  {
    platform::sdl::SdlSound sound;
    ASSERT_TRUE(sound.Open(media::StoredRecordings()));
    platform::sdl::SdlMusic music(sound);
    Recorder recorder(sound);
    music.Open(TunePath);
    music.Play();
    recorder.Wait(Frames(4.0));  // into the theme, at full strength
    stopAt = recorder.Now();
    music.Stop();
    EXPECT_FALSE(music.Playing());
    recorder.Wait(Frames(0.2));
    // Then a true rewind and start.
    music.Previous();
    music.Play();
    recorder.Wait(Frames(1.0));
    out = recorder.Output();
  }
  const Silence stopped = FirstSilence(out, stopAt, 64);
  ASSERT_LT(stopped.Begin, static_cast<std::int64_t>(out.size()));
  // The fade starts with the first block mixed after the Stop and lasts
  // 20-50 ms.
  std::printf("silent %.1f ms after Stop\n", 1000.0 * static_cast<double>(stopped.Begin - stopAt) / testing::Rate);
  EXPECT_GE(stopped.Begin - stopAt, Frames(0.020));
  EXPECT_LE(stopped.Begin - stopAt, Frames(0.050) + Buffer);
  EXPECT_GT(testing::Rms(out, stopAt - Frames(0.1), stopAt), 0.01) << "the tune was sounding";
  // The level falls all the way: no step between neighbouring samples
  // larger than 0.005 of full scale once the gain is down (its last 10 ms)
  // nor into the silence, which lasts until the next Play.
  double largest = 0.0;
  for (std::int64_t i = stopped.Begin - Frames(0.010); i < stopped.Begin; ++i) {
    largest = std::max(largest, static_cast<double>(
                                    std::abs(out[static_cast<std::size_t>(i + 1)] - out[static_cast<std::size_t>(i)])));
  }
  std::printf("largest step in the fade's last 10 ms %.4f\n", largest);
  EXPECT_LE(largest, 0.005);
  EXPECT_GE(stopped.Length(), Frames(0.2) - 2 * Buffer);
  // And Previous and Play after it start the tune from its very beginning.
  const std::int64_t note1 = Onset(out, 0);
  const std::int64_t note2 = Onset(out, stopped.End);
  ASSERT_LT(note2, static_cast<std::int64_t>(out.size()));
  EXPECT_LT(Difference(out, note1, note2, Frames(0.5)), 0.1);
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

// The synthesiser is made beside the first frames, so a soundfont that is
// there but cannot be loaded is found late: the first call that wants the
// tune says so, once; after that the tune is silent and nothing breaks.
TEST(TitleTune, ASoundFontThatCannotBeLoadedIsReportedWhenTheTuneIsFirstWanted) {
  Session session;
  testing::TempDir dir;
  const std::filesystem::path font = dir.Path() / "broken.sf2";
  std::ofstream(font) << "not a soundfont";
  platform::sdl::SdlSound sound;
  ASSERT_TRUE(sound.Open(media::StoredRecordings()));
  platform::sdl::SdlMusic music(sound, font.string());
  EXPECT_NO_THROW(music.Open(TunePath));
  try {
    music.Previous();
    ADD_FAILURE() << "no error";
  } catch (const platform::MusicError& e) {
    EXPECT_NE(std::string(e.what()).find(font.string()), std::string::npos) << e.what();
  }
  EXPECT_NO_THROW(music.Play());
  EXPECT_NO_THROW(music.Stop());
  EXPECT_NO_THROW(music.Previous());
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
      {dir.Path() / "4thmix.MID", "見つかりません"}, {folder, "読み込めません"},
      {text, "MIDI ファイルではありません"},         {riff, "MIDI ファイルではありません"},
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
