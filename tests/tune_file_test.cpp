// The tune file: what a Standard MIDI File must be before the synthesiser
// gets it, and the files that are refused before they are even read.
#include "media/tune_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/music_device.h"
#include "support/headless_game.h"

namespace kirruvat {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The tag is copied as exactly four characters, so `kind` must have at least that many. The length
// follows as 32 bits, high byte first: the 12 bytes of Notes give 00 00 00 0C. It counts the data
// alone, without the eight bytes of tag and length.
Bytes Chunk(const char* kind, const Bytes& data) {
  Bytes out(kind, kind + 4);
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Three 16-bit fields, high byte first, make a 14-byte chunk with its tag and length. The default
// division 480 becomes 01 E0, and 0xE728 becomes E7 28, which is -25 and 40. The format's high
// byte is fixed at 0, so only formats up to 255 can be written.
Bytes Header(int format, int tracks, int division = 480) {
  return Chunk("MThd", {0, static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(tracks >> 8),
                        static_cast<std::uint8_t>(tracks), static_cast<std::uint8_t>(division >> 8),
                        static_cast<std::uint8_t>(division)});
}

// Delta time 0, then the meta event FF 2F with a length of 0.
const Bytes EndOfTrack = {0x00, 0xFF, 0x2F, 0x00};
// A note on and off (the off by running status), then the end.
const Bytes Notes = {0x00, 0x90, 60, 100, 0x83, 0x60, 60, 0, 0x00, 0xFF, 0x2F, 0x00};

// Serves at two levels: chunks joined into a file, and events joined into one track's data, where
// the result still needs Chunk around it to get a length.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

struct MidiCase {
  const char* Name;
  Bytes File;
  // Never null: the test reads its first character to tell the two kinds of case apart.
  const char* Problem;  // a part of the message; empty: whole
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MidiCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const MidiCase& c, std::ostream* os) { *os << c.Name; }

// The instantiated cases register as Files/MidiCheck, which leaves the plain name free for the
// TESTs further down.
class MidiCheck : public ::testing::TestWithParam<MidiCase> {};

TEST_P(MidiCheck, NamesWhatIsWrong) {
  const MidiCase& c = GetParam();
  const std::optional<std::string> problem = media::StandardMidiFileProblem(c.File);
  if (*c.Problem == '\0') {
    EXPECT_EQ(problem, std::nullopt);
  } else {
    // Has to stop the test here: the next line dereferences the optional, which is undefined when
    // it is empty.
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(c.Problem), std::string::npos) << *problem;
  }
}

// Whole, the file is 14 + 8 + 12 = 34 bytes. Dropping the last three leaves a track that still
// declares 12 bytes with only 9 behind it.
Bytes TruncatedTrack() {
  Bytes file = Join({Header(0, 1), Chunk("MTrk", Notes)});
  file.erase(file.end() - 3, file.end());
  return file;
}

Bytes HugeTrackLength() {
  Bytes file = Join({Header(0, 1), Chunk("MTrk", EndOfTrack)});
  // The header takes bytes 0 to 13 and the tag MTrk bytes 14 to 17, so the track's length is bytes
  // 18 to 21. At 0xFFFFFFFF, adding it to an offset in 32 bits would wrap round to a small number.
  for (std::size_t i = 18; i < 22; ++i) file[i] = 0xFF;
  return file;
}

// Several cases differ by little from an accepted one. The bytes 60, 0 are a good event by running
// status in Notes, but not after a meta or system exclusive event, which cancel that status. The
// five-byte delta time 81 81 81 81 01 has the continuation bit on four bytes, one more byte than
// the format allows.
INSTANTIATE_TEST_SUITE_P(
    Files, MidiCheck,
    ::testing::Values(
        MidiCase{"one track", Join({Header(0, 1), Chunk("MTrk", Notes)}), ""},
        MidiCase{"two tracks and a chunk of another kind between",
                 Join({Header(1, 2), Chunk("MTrk", EndOfTrack), Chunk("XFIH", {1, 2, 3}), Chunk("MTrk", Notes)}), ""},
        MidiCase{"bytes after the last track", Join({Header(0, 1), Chunk("MTrk", Notes), {1, 2, 3}}), ""},
        MidiCase{"empty", {}, "MThd"},
        MidiCase{"not MIDI at all", Bytes{'n', 'o', 't', ' ', 'a', ' ', 't', 'u'}, "MThd"},
        MidiCase{"header only", Header(0, 1), "トラックが 0 個しかありません"},
        MidiCase{"short header", Join({Chunk("MThd", {0, 0, 0, 1}), Chunk("MTrk", Notes)}), "6 未満"},
        MidiCase{"format 3", Join({Header(3, 1), Chunk("MTrk", Notes)}), "形式 3"},
        MidiCase{"no tracks", Header(1, 0), "トラックがありません"},
        MidiCase{"format 0 with two tracks", Join({Header(0, 2), Chunk("MTrk", Notes), Chunk("MTrk", Notes)}),
                 "形式 0"},
        MidiCase{"time division 0", Join({Header(0, 1, 0), Chunk("MTrk", Notes)}), "時間単位"},
        // SMPTE divisions: minus the frames a second in the high byte.
        MidiCase{"SMPTE 25 frames of 40 ticks", Join({Header(0, 1, 0xE728), Chunk("MTrk", Notes)}), ""},
        MidiCase{"SMPTE 29 (drop-frame) of 80 ticks", Join({Header(0, 1, 0xE350), Chunk("MTrk", Notes)}), ""},
        MidiCase{"SMPTE 26 frames", Join({Header(0, 1, 0xE628), Chunk("MTrk", Notes)}), "フレーム数"},
        MidiCase{"SMPTE 25 frames of 0 ticks", Join({Header(0, 1, 0xE700), Chunk("MTrk", Notes)}), "時間単位が 0"},
        // Cut inside the header chunk: its fields lie past the end.
        MidiCase{"only the header chunk's tag and length", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6},
                 "MThd ヘッダーがファイルの外まで"},
        MidiCase{"cut in the header's fields", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0},
                 "MThd ヘッダーがファイルの外まで"},
        MidiCase{"truncated track", TruncatedTrack(), "ファイルの外"},
        MidiCase{"track length 0xFFFFFFFF", HugeTrackLength(), "ファイルの外"},
        MidiCase{"random bytes after a valid header",
                 Join({Header(1, 1), {0x37, 0x91, 0x02, 0xEE, 0x10, 0x44, 0x90, 0x12, 0x7F, 0x00, 0x00, 0x00}}),
                 "チャンク 1"},
        MidiCase{"fewer tracks than the header says", Join({Header(1, 3), Chunk("MTrk", Notes)}),
                 "トラックが 1 個しかありません (ヘッダーでは 3 個)"},
        MidiCase{"no end of track", Join({Header(0, 1), Chunk("MTrk", {0x00, 0x90, 60, 100})}),
                 "終わりのイベントがありません"},
        MidiCase{"data after the end of track",
                 Join({Header(0, 1), Chunk("MTrk", Join({EndOfTrack, {0x00, 0x90, 60, 1}}))}), "後にデータ"},
        MidiCase{"running status with nothing before",
                 Join({Header(0, 1), Chunk("MTrk", Join({{0x00, 60, 100}, EndOfTrack}))}), "壊れています"},
        MidiCase{"running status after a meta event",
                 Join({Header(0, 1),
                       Chunk("MTrk", Join({{0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x00, 0x00, 60, 0}, EndOfTrack}))}),
                 "壊れています"},
        MidiCase{"running status after a system exclusive event",
                 Join({Header(0, 1),
                       Chunk("MTrk", Join({{0x00, 0x90, 60, 100, 0x00, 0xF0, 0x01, 0xF7, 0x00, 60, 0}, EndOfTrack}))}),
                 "壊れています"},
        MidiCase{"channel pressure: one data byte, also by running status",
                 Join({Header(0, 1), Chunk("MTrk", Join({{0x00, 0xD0, 0x40, 0x00, 0x30}, EndOfTrack}))}), ""},
        MidiCase{"a data byte above 127",
                 Join({Header(0, 1), Chunk("MTrk", Join({{0x00, 0x90, 0x80, 100}, EndOfTrack}))}), "壊れています"},
        MidiCase{"a meta event longer than its track",
                 Join({Header(0, 1), Chunk("MTrk", {0x00, 0xFF, 0x01, 0x7F, 'a'})}), "壊れています"},
        MidiCase{"a delta time of five bytes",
                 Join({Header(0, 1), Chunk("MTrk", Join({{0x81, 0x81, 0x81, 0x81, 0x01, 0xC0, 1}, EndOfTrack}))}),
                 "壊れています"}));

TEST(MidiCheck, TheGamesOwnTuneIsWhole) {
  std::ifstream in(std::filesystem::path(KIRRUVAT_SOURCE_DIR) / "assets/tune/4thmix.MID", std::ios::binary);
  // The stream buffer iterators hand over every byte, where formatted extraction would skip those
  // that look like white space.
  const Bytes tune{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that could not be opened reads as empty, so a wrong path shows up here and not as a
  // MIDI problem.
  ASSERT_FALSE(tune.empty());
  EXPECT_EQ(media::StandardMidiFileProblem(tune), std::nullopt);
}

// The fuzzer's corpus, each file whole and cut short at every length
// within its first bytes (a reader that trusts a length reads past the end
// under the sanitizers): a verdict every time, never a crash; what is
// accepted starts with a whole header chunk, and stays accepted with bytes
// after it.
TEST(MidiCheck, TheFuzzersCorpus) {
  const fs::path corpus = fs::path(KIRRUVAT_SOURCE_DIR) / "tests/fuzz/corpus/midi";
  // Gathered over the whole folder, as directory_iterator gives its entries in no set order.
  bool accepted = false, refused = false;
  for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    // Stops short of the full length: a 30-byte file is cut at 0 to 29 and checked whole after the
    // loop.
    for (std::size_t cut = 0; cut < std::min<std::size_t>(file.size(), 64); ++cut) {
      // A copy of exactly that length, so that a read past it is a read past the heap block.
      const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
      const std::optional<std::string> problem = media::StandardMidiFileProblem(part);
      // 14 is the tag, the length and the six bytes of fields. Longer cuts get no expected
      // verdict, since one that falls after the last track can still be a whole file.
      if (cut < 14) {
        EXPECT_TRUE(problem.has_value()) << "cut at " << cut;
      }
    }
    if (media::StandardMidiFileProblem(file)) {
      refused = true;
      continue;
    }
    accepted = true;
    ASSERT_GE(file.size(), 14U);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "MThd");
    // The bytes added are the start of an end-of-track event without its length, so they would not
    // pass if they were read as part of a track.
    EXPECT_EQ(media::StandardMidiFileProblem(Join({file, {0x00, 0xFF, 0x2F}})), std::nullopt);
  }
  // Without this, an empty folder or one with a single kind of file would pass while checking
  // little.
  EXPECT_TRUE(accepted && refused) << "the corpus at " << corpus << " holds whole and broken files";
}

// Empty means the file was read without complaint. Only MusicError is turned into text; another
// exception leaves the function and fails the test.
std::string ProblemReading(const fs::path& file) {
  try {
    (void)media::ReadTuneFile(file.string());
  } catch (const platform::MusicError& e) {
    return e.what();
  }
  return "";
}

TEST(TuneFile, PipesDevicesAndHugeFilesAreRefusedAtOnce) {
  testing::TempDir dir;
  const fs::path fifo = dir.Path() / "fifo.MID";
  // Nothing ever opens the other end, so a plain blocking open for reading would wait for ever.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const fs::path zero = dir.Path() / "zero.MID";
  // The link has an ordinary name, so only the type of what it points to gives the device away.
  // Reading it would never come to an end.
  fs::create_symlink("/dev/zero", zero);
  const fs::path huge = dir.Path() / "huge.MID";
  {
    std::ofstream out(huge, std::ios::binary);
    const Bytes start = Join({Header(0, 1), Chunk("MTrk", Notes)});
    out.write(reinterpret_cast<const char*>(start.data()), static_cast<std::streamsize>(start.size()));
  }
  // Grows the file to 50 MiB with zero bytes behind a valid tune, which leaves the size as the
  // reason to refuse it.
  fs::resize_file(huge, std::uintmax_t{50} << 20);
  const struct {
    fs::path File;
    const char* Message;
  } cases[] = {{fifo, "普通のファイルではありません"},
               {zero, "普通のファイルではありません"},
               {dir.Path(), "普通のファイルではありません"},
               {huge, "大きすぎます"},
               {dir.Path() / "missing.MID", "見つかりません"}};
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const std::string message = ProblemReading(c.File);
    EXPECT_NE(message.find(c.Message), std::string::npos) << c.File << ": " << message;
    EXPECT_NE(message.find(c.File.string()), std::string::npos) << "the message names the file";
    // Bounds a slow refusal; a call that never returned would hang the test before reaching this
    // line.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.File;
  }
  // Exactly at the limit is still read (and then checked).
  fs::resize_file(huge, media::MaxTuneBytes);
  // The 34 bytes of the tune are followed by zeros up to the limit. They count as bytes after the
  // last track, so the check passes and the limit itself is shown to be allowed.
  EXPECT_EQ(ProblemReading(huge), "");
}

}  // namespace
}  // namespace kirruvat
