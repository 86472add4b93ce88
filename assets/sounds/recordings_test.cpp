// Checks the committed cue recordings: each is the uncompressed mono PCM
// WAV the sound layer embeds, in its cue's sample format, about as long as
// the game's own recording (the lengths decide which cues overlap), and it
// actually sounds, from its first moments and without clipping, between two
// silent ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct CueFile {
  const char* name;
  int rate;
  int bits;
  double seconds;
};

// Cue numbers 1-7 in order: cueStart, cueChain, cueLogo, cueScroll, cueStep,
// cueEye, cueGameOver.
constexpr CueFile kCues[] = {
    {"cue_start", 22050, 16, 2.47},    {"cue_chain", 11025, 8, 0.30}, {"cue_logo", 22050, 16, 1.39},
    {"cue_scroll", 22050, 16, 0.56},   {"cue_step", 11025, 8, 0.23},  {"cue_eye", 11025, 8, 1.28},
    {"cue_gameover", 22050, 16, 1.62},
};

struct Wave {
  bool riffWave = false;
  bool hasFormat = false;
  bool hasData = false;
  int format = 0;
  int channels = 0;
  long rate = 0;
  long byteRate = 0;
  int blockAlign = 0;
  int bits = 0;
  std::vector<std::uint8_t> data;

  // Samples scaled to -1 .. 1 (8-bit WAV data is unsigned around 128,
  // 16-bit is signed little-endian).
  std::vector<double> samples() const {
    std::vector<double> out;
    if (bits == 8) {
      for (auto b : data) out.push_back((b - 128) / 128.0);
    } else if (bits == 16) {
      for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        auto raw = static_cast<std::uint16_t>(data[i] | (data[i + 1] << 8));
        out.push_back(static_cast<std::int16_t>(raw) / 32768.0);
      }
    }
    return out;
  }
};

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Walks the RIFF chunks, so extra chunks (LIST and the like) do not matter.
Wave readWave(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wave w;
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
    return w;
  w.riffWave = true;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
    std::size_t size = le(b, at + 4, 4);
    std::size_t body = at + 8;
    if (body + size > b.size()) break;
    if (id == "fmt " && size >= 16) {
      w.hasFormat = true;
      w.format = static_cast<int>(le(b, body, 2));
      w.channels = static_cast<int>(le(b, body + 2, 2));
      w.rate = static_cast<long>(le(b, body + 4, 4));
      w.byteRate = static_cast<long>(le(b, body + 8, 4));
      w.blockAlign = static_cast<int>(le(b, body + 12, 2));
      w.bits = static_cast<int>(le(b, body + 14, 2));
    } else if (id == "data") {
      w.hasData = true;
      w.data.assign(b.begin() + static_cast<long>(body), b.begin() + static_cast<long>(body + size));
    }
    at = body + size + (size & 1);  // chunks are padded to an even size
  }
  return w;
}

double rms(const std::vector<double>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += s[i] * s[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

class Recording : public ::testing::TestWithParam<CueFile> {
 protected:
  void SetUp() override {
    wave_ = readWave(std::string(KIRRUVAT_SOUNDS_DIR) + "/" + GetParam().name + ".wav");
    ASSERT_TRUE(wave_.riffWave) << "not a RIFF WAVE file";
    ASSERT_TRUE(wave_.hasFormat) << "no fmt chunk";
    ASSERT_TRUE(wave_.hasData) << "no data chunk";
  }
  Wave wave_;
};

TEST_P(Recording, IsMonoPcmInTheCueFormat) {
  const auto& cue = GetParam();
  EXPECT_EQ(wave_.format, 1) << "PCM";
  EXPECT_EQ(wave_.channels, 1);
  EXPECT_EQ(wave_.rate, cue.rate);
  EXPECT_EQ(wave_.bits, cue.bits);
  EXPECT_EQ(wave_.blockAlign, cue.bits / 8);
  EXPECT_EQ(wave_.byteRate, cue.rate * (cue.bits / 8));
  EXPECT_EQ(wave_.data.size() % static_cast<std::size_t>(cue.bits / 8), 0u);
}

TEST_P(Recording, LastsAboutAsLongAsTheGamesOwn) {
  const auto& cue = GetParam();
  ASSERT_GT(wave_.rate, 0);
  ASSERT_GT(wave_.blockAlign, 0);
  double seconds = static_cast<double>(wave_.data.size()) / wave_.blockAlign / wave_.rate;
  EXPECT_NEAR(seconds, cue.seconds, cue.seconds * 0.2);
}

TEST_P(Recording, SoundsAtOnceAndDoesNotClip) {
  auto s = wave_.samples();
  ASSERT_FALSE(s.empty());
  EXPECT_GT(rms(s, 0, s.size()), 0.02) << "overall level below -34 dBFS: as good as silent";

  // A cue is heard in the frame step after its event; a long silent lead-in
  // would move it later still. Something must sound within the first 60 ms.
  auto lead = static_cast<std::size_t>(wave_.rate * 60 / 1000);
  double loudest = 0;
  for (std::size_t i = 0; i < std::min(lead, s.size()); ++i) loudest = std::max(loudest, std::abs(s[i]));
  EXPECT_GT(loudest, 0.03) << "silent for the first 60 ms";

  double peak = 0;
  for (double v : s) peak = std::max(peak, std::abs(v));
  // Overlapping copies add up in the mixer: each recording keeps headroom.
  EXPECT_LT(peak, 0.8) << "peak above -2 dBFS";
}

// A recording that starts or stops away from zero clicks as it starts or
// ends, whatever it holds in between: both ends fade to silence.
TEST_P(Recording, StartsAndEndsAtSilence) {
  auto s = wave_.samples();
  ASSERT_FALSE(s.empty());
  EXPECT_LE(std::abs(s.front()), 0.005) << "first sample";
  EXPECT_LE(std::abs(s.back()), 0.005) << "last sample";
  // The fades are short but real: the first and last 2 ms stay quiet, so
  // the ends are not merely zero crossings of a loud waveform.
  auto edge = static_cast<std::size_t>(wave_.rate * 2 / 1000);
  for (std::size_t i = 0; i < edge; ++i) {
    EXPECT_LE(std::abs(s[i]), 0.25) << "sample " << i;
    EXPECT_LE(std::abs(s[s.size() - 1 - i]), 0.25) << "sample " << s.size() - 1 - i << " of " << s.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Cues, Recording, ::testing::ValuesIn(kCues),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
