// Checks the committed title tune as a player reads it, with a Standard
// MIDI File reader of its own (running status, meta and system-exclusive
// events), and checks that kirruvat-make-tune still writes it from the
// committed score byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Fields that do not apply keep their defaults: metaType is -1 on anything but a meta event, and
// data2 is 0 on messages with one data byte.
struct Event {
  long tick = 0;
  int status = 0;  // channel status byte, or 0xFF for meta, 0xF0/0xF7 for sysex
  int metaType = -1;
  int data1 = 0;
  int data2 = 0;
  std::vector<std::uint8_t> metaData;
};

struct Track {
  std::vector<Event> events;
};

struct MidiFile {
  int format = -1;
  int division = 0;
  std::vector<Track> tracks;
};

// A file that cannot be opened gives an empty vector rather than an error. readMidi then rejects
// it for its missing header.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the bytes from 'from' up to but not including 'to' and throws at that limit, so a
// truncated event cannot run on into the next chunk. It keeps a reference, so the bytes must
// outlive it.
class Reader {
 public:
  Reader(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) : b_(bytes), at_(from), end_(to) {}
  bool done() const { return at_ >= end_; }
  int byte() {
    if (at_ >= end_) throw std::runtime_error("event runs past the end of its chunk");
    return b_[at_++];
  }
  // Looks without moving on, which lets readTrack tell a status byte from a data byte sent under
  // running status.
  int peek() const {
    if (at_ >= end_) throw std::runtime_error("event runs past the end of its chunk");
    return b_[at_];
  }
  // Joins seven bits from each byte: 83 60 in hex gives 3 * 128 + 96 = 480. A fourth byte with its
  // top bit still set is refused.
  unsigned long quantity() {
    unsigned long v = 0;
    for (int i = 0; i < 4; ++i) {
      int c = byte();
      v = (v << 7) | static_cast<unsigned long>(c & 0x7F);
      if ((c & 0x80) == 0) return v;
    }
    throw std::runtime_error("variable-length quantity longer than 4 bytes");
  }

 private:
  const std::vector<std::uint8_t>& b_;
  std::size_t at_;
  std::size_t end_;
};

// Big-endian number of up to four bytes. It does no bounds check of its own, so the callers test
// the size first.
std::uint32_t be(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Adds up the delta times into absolute ticks and fills in running status, so the tests see a full
// status byte on each event. It throws at the first event it cannot parse.
Track readTrack(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to) {
  Track track;
  Reader r(b, from, to);
  long tick = 0;
  int running = -1;
  while (!r.done()) {
    Event e;
    tick += static_cast<long>(r.quantity());
    e.tick = tick;
    int status = r.peek();
    // A byte with its top bit set is a status and is consumed. Otherwise it is already the first
    // data byte and has to stay in the reader for data1.
    if (status & 0x80) {
      r.byte();
    } else if (running < 0) {
      throw std::runtime_error("data byte without a running status");
    } else {
      status = running;
    }
    e.status = status;
    if (status == 0xFF) {
      e.metaType = r.byte();
      auto length = r.quantity();
      // Each byte goes through the reader, so a length that is too large throws at the end of the
      // chunk instead of reading beyond it.
      for (unsigned long i = 0; i < length; ++i) e.metaData.push_back(static_cast<std::uint8_t>(r.byte()));
      running = -1;  // meta and sysex events end a running status
    } else if (status == 0xF0 || status == 0xF7) {
      auto length = r.quantity();
      for (unsigned long i = 0; i < length; ++i) r.byte();
      running = -1;
    } else if (status >= 0xF0) {
      throw std::runtime_error("system message inside a file");
    } else {
      running = status;
      e.data1 = r.byte();
      int kind = status & 0xF0;
      // Program change and channel pressure have one data byte; reading a second would swallow the
      // delta time of the next event.
      if (kind != 0xC0 && kind != 0xD0) e.data2 = r.byte();
      if (e.data1 > 127 || e.data2 > 127) throw std::runtime_error("data byte above 127");
    }
    track.events.push_back(std::move(e));
  }
  return track;
}

MidiFile readMidi(const std::vector<std::uint8_t>& b) {
  MidiFile f;
  // The size test has to come first, because the header fields reach up to byte 13: 8 bytes of
  // chunk head and 6 of body.
  if (b.size() < 14 || std::string(b.begin(), b.begin() + 4) != "MThd" || be(b, 4, 4) != 6)
    throw std::runtime_error("no MThd header of length 6");
  f.format = static_cast<int>(be(b, 8, 2));
  auto count = be(b, 10, 2);
  f.division = static_cast<int>(be(b, 12, 2));
  std::size_t at = 14;
  for (std::uint32_t t = 0; t < count; ++t) {
    if (at + 8 > b.size() ||
        std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4) != "MTrk")
      throw std::runtime_error("track " + std::to_string(t) + " has no MTrk chunk");
    std::size_t size = be(b, at + 4, 4);
    // The reader relies on the end position it is given, so the size must be checked against the
    // file before readTrack runs.
    if (at + 8 + size > b.size()) throw std::runtime_error("track " + std::to_string(t) + " is cut short");
    f.tracks.push_back(readTrack(b, at + 8, at + 8 + size));
    at += 8 + size;
  }
  // The track count and the chunk sizes together have to account for the file exactly.
  if (at != b.size()) throw std::runtime_error("bytes after the last track");
  return f;
}

// A note-on with velocity 0 counts as a note-off, so it matches the second test and not the first.
// Meta and system-exclusive statuses mask to 0xF0 and match neither.
bool isNoteOn(const Event& e) { return (e.status & 0xF0) == 0x90 && e.data2 > 0; }
bool isNoteOff(const Event& e) { return (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data2 == 0); }

// Seconds from the start to a tick, following every tempo change in the file.
double secondsAt(const MidiFile& f, long tick) {
  std::vector<std::pair<long, long>> tempos;  // tick, microseconds per quarter
  for (const auto& t : f.tracks)
    for (const auto& e : t.events)
      if (e.metaType == 0x51 && e.metaData.size() == 3)
        tempos.emplace_back(e.tick, static_cast<long>(be(e.metaData, 0, 3)));
  // The tracks are scanned one after another, so their changes have to be merged by tick. At equal
  // ticks the one read last takes effect.
  std::stable_sort(tempos.begin(), tempos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  double seconds = 0;
  long at = 0;
  long tempo = 500000;  // the file format's default: 120 to the quarter
  for (const auto& [when, value] : tempos) {
    // A change at or after the wanted tick has no influence on the time before it.
    if (when >= tick) break;
    // Ticks over ticks per quarter, times the length of a quarter. At division 96 and tempo
    // 500000, 768 ticks are 8 quarters of 0.5 s, or 4 s.
    seconds += static_cast<double>(when - at) * tempo / 1e6 / f.division;
    at = when;
    tempo = value;
  }
  return seconds + static_cast<double>(tick - at) * tempo / 1e6 / f.division;
}

// Reads the file once for the whole suite. The tests share file_ and must leave it unchanged. A
// failed read is kept as text, and the assertion in SetUp then fails each test before its body
// runs.
class Tune : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      file_ = readMidi(readBytes(fs::path(KIRRUVAT_TUNE_DIR) / "4thmix.MID"));
      // Reached when readMidi has not thrown; until then the initial "not read" keeps the tests
      // from passing on an empty file_.
      error_.clear();
    } catch (const std::exception& e) {
      error_ = e.what();
    }
  }
  void SetUp() override { ASSERT_EQ(error_, "") << "4thmix.MID does not read as a MIDI file"; }
  static MidiFile file_;
  static std::string error_;
};
MidiFile Tune::file_;
std::string Tune::error_ = "not read";

TEST_F(Tune, IsTypeOneWithATempoTrackAndEndedTracks) {
  EXPECT_EQ(file_.format, 1);
  EXPECT_EQ(file_.division & 0x8000, 0) << "ticks per quarter note, not SMPTE time";
  EXPECT_GT(file_.division, 0);
  // An ASSERT, since front() below needs a track to exist.
  ASSERT_GE(file_.tracks.size(), 2u);

  const auto& first = file_.tracks.front().events;
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const Event& e) { return e.metaType == 0x51; }))
      << "the first track carries the tempo";
  EXPECT_TRUE(std::none_of(first.begin(), first.end(), isNoteOn)) << "the tempo track has no notes";

  for (std::size_t t = 0; t < file_.tracks.size(); ++t) {
    const auto& events = file_.tracks[t].events;
    // Stops the test here, because back() on an empty list is undefined.
    ASSERT_FALSE(events.empty()) << "track " << t;
    EXPECT_EQ(events.back().metaType, 0x2F) << "track " << t << " must close with End of Track";
    // With the check above, this means a single end event, standing last.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.metaType == 0x2F; }), 1)
        << "track " << t;
  }
}

TEST_F(Tune, EveryNoteOnIsEndedOnItsKey) {
  for (std::size_t t = 0; t < file_.tracks.size(); ++t) {
    // Follows the order in the file, so a note-off on the same tick as the next note-on of its key
    // has to stand before it. The map starts empty for each track: a note must be ended in the
    // track that struck it.
    std::map<std::pair<int, int>, long> sounding;  // channel, key -> started at
    for (const auto& e : file_.tracks[t].events) {
      std::pair<int, int> key{e.status & 0x0F, e.data1};
      if (isNoteOn(e)) {
        EXPECT_EQ(sounding.count(key), 0u) << "track " << t << " channel " << key.first + 1 << " key " << key.second
                                           << " struck again at tick " << e.tick << " while still sounding";
        sounding[key] = e.tick;
      } else if (isNoteOff(e)) {
        // erase returns how many entries it removed, so 0 means that nothing was sounding on that
        // key.
        EXPECT_EQ(sounding.erase(key), 1u) << "track " << t << " note-off without note-on at tick " << e.tick;
      }
    }
    for (const auto& [key, tick] : sounding)
      ADD_FAILURE() << "track " << t << " channel " << key.first + 1 << " key " << key.second << " from tick " << tick
                    << " never ends";
  }
}

TEST_F(Tune, PlaysOnFourChannelsOrMoreWithDrums) {
  std::set<int> channels;
  for (const auto& t : file_.tracks)
    for (const auto& e : t.events)
      if (isNoteOn(e)) channels.insert(e.status & 0x0F);
  EXPECT_GE(channels.size(), 4u);
  // Status bytes count channels from 0, so channel 10 is 9 here.
  EXPECT_EQ(channels.count(9), 1u) << "no drums on channel 10";
}

// The title screen lasts 2401 frame steps, 40 s at 60 Hz, and starts the
// tune over on every visit: the whole piece, its ending included, must fit.
TEST_F(Tune, EndsBeforeTheTitleScreenTimesOut) {
  long endTick = 0;
  long lastNote = 0;
  for (const auto& t : file_.tracks) {
    // Takes the latest End of Track, so silence after the last note counts towards the length.
    endTick = std::max(endTick, t.events.back().tick);
    for (const auto& e : t.events)
      if (isNoteOff(e)) lastNote = std::max(lastNote, e.tick);
  }
  double seconds = secondsAt(file_, endTick);
  EXPECT_GE(seconds, 34.0);
  // Leaves at least a second before the 40 s are up.
  EXPECT_LE(seconds, 39.0);
  // The tune plays once and stops: no long silent stretch after the last note.
  EXPECT_LT(seconds - secondsAt(file_, lastNote), 2.0);
}

// --- The generator --------------------------------------------------------

fs::path workDir(const std::string& name) {
  auto dir = fs::path(KIRRUVAT_TUNE_WORK_DIR) / name;
  // Emptied first, so that files left by an earlier run cannot pass for fresh output.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs the program through the shell, with its error output sent to '<out>.log', where the
// rejection test looks for it. The quotes allow paths with spaces. The value is what std::system
// returns, and its non-zero values differ between platforms, so compare it with 0 and nothing
// else.
int runGenerator(const fs::path& score, const fs::path& out) {
  std::string command = std::string("\"") + KIRRUVAT_MAKE_TUNE + "\" \"" + score.string() + "\" \"" + out.string() +
                        "\" 2>\"" + out.string() + ".log\"";
  return std::system(command.c_str());
}

TEST(TuneGenerator, RewritesTheCommittedFileFromTheScore) {
  auto dir = workDir("regenerate");
  ASSERT_EQ(runGenerator(fs::path(KIRRUVAT_TUNE_DIR) / "score.txt", dir / "4thmix.MID"), 0);
  auto fresh = readBytes(dir / "4thmix.MID");
  auto committed = readBytes(fs::path(KIRRUVAT_TUNE_DIR) / "4thmix.MID");
  // Two files that could not be read would both come back empty and compare equal below.
  ASSERT_FALSE(fresh.empty());
  // Compared as a bool, so a mismatch prints the message instead of two long lists of bytes.
  EXPECT_TRUE(fresh == committed)
      << "4thmix.MID is out of date: build kirruvat-tune-regenerate and commit it with score.txt";
}

// One note with its channel from 1 to 16 and its start and end in ticks. The equality here and the
// stream operator below let EXPECT_EQ compare whole lists and print them.
struct Heard {
  int channel;
  int key;
  long start;
  long end;
  int velocity;
  bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Heard& h) {
  return o << "{ch " << h.channel << " key " << h.key << " " << h.start << "-" << h.end << " v" << h.velocity << "}";
}

// Pairs a note-on with the next note-off on its channel and key in the same track. A note that is
// never ended is left out of the result.
std::vector<Heard> notesOf(const MidiFile& f) {
  std::vector<Heard> notes;
  for (const auto& t : f.tracks) {
    // Maps channel and key to the start tick and velocity of the note now sounding there.
    std::map<std::pair<int, int>, std::pair<long, int>> open;
    for (const auto& e : t.events) {
      std::pair<int, int> key{e.status & 0x0F, e.data1};
      if (isNoteOn(e)) open[key] = {e.tick, e.data2};
      if (isNoteOff(e) && open.count(key)) {
        notes.push_back({key.first + 1, key.second, open[key].first, e.tick, open[key].second});
        open.erase(key);
      }
    }
  }
  // The notes were added in the order they ended, track by track. Sorting gives an order that a
  // hand-written list can follow.
  std::stable_sort(notes.begin(), notes.end(), [](const Heard& a, const Heard& b) {
    return std::tie(a.start, a.channel, a.key) < std::tie(b.start, b.channel, b.key);
  });
  return notes;
}

// The score's shorthand (ties, repeats of the last notes, transposed and
// repeated phrases, drums that ignore transposition, accents, the gate)
// read back as the notes a player would hear.
TEST(TuneGenerator, ReadsTheScoreShorthand) {
  auto dir = workDir("shorthand");
  // The temporary stream closes at the end of this statement, so the score is complete on disk
  // before the generator runs. At resolution 96 a quarter is 96 ticks, an eighth 48 and a bar 384,
  // and each '|' falls on a multiple of 384.
  std::ofstream(dir / "score.txt") << "resolution 96\n"
                                      "tempo 120\n"
                                      "phrase up   # a phrase\n"
                                      "  C4/8 E4/8\n"
                                      "end\n"
                                      "track Keys\n"
                                      "  channel 3\n"
                                      "  velocity 90\n"
                                      "  gate 50\n"
                                      "  C4+G4/4 -/4 =/8 R/8 Bb3/8! F#4/8? |\n"
                                      "  @up+2*2 v60 @up-12 R/4 |\n"
                                      "track Beat\n"
                                      "  channel 10\n"
                                      "  gate 100\n"
                                      "  transpose 5\n"
                                      "  @up kick+hat/4 R/2 |\n";
  ASSERT_EQ(runGenerator(dir / "score.txt", dir / "out.mid"), 0);
  auto file = readMidi(readBytes(dir / "out.mid"));
  EXPECT_EQ(file.division, 96);
  // In Keys, the first chord is held from 0 to 192 and half of that sounds, so it ends at 96. The
  // repeat at 192 sounds for 48 * 50 / 100 = 24 ticks. From 384 on, '@up+2*2' gives keys 62 and 66
  // twice, then v60 applies to '@up-12' at 576. In Beat, '@up' becomes 65 and 69, while the drums
  // ignore the 5.
  std::vector<Heard> expected = {
      {3, 60, 0, 96, 90},     {3, 67, 0, 96, 90},                            // a half note (tied quarters) at half gate
      {10, 65, 0, 48, 96},                                                   // the phrase transposed by the part
      {10, 69, 48, 96, 96},   {10, 36, 96, 192, 96}, {10, 42, 96, 192, 96},  // drums stay put
      {3, 60, 192, 216, 90},  {3, 67, 192, 216, 90},                         // '=' repeats both
      {3, 58, 288, 312, 110},                                                // accent
      {3, 66, 336, 360, 60},                                                 // ghost
      {3, 62, 384, 408, 90},  {3, 66, 432, 456, 90}, {3, 62, 480, 504, 90},
      {3, 66, 528, 552, 90},  {3, 48, 576, 600, 60}, {3, 52, 624, 648, 60},
  };
  // Has to use the same order as notesOf, because the lists are compared position by position.
  std::stable_sort(expected.begin(), expected.end(), [](const Heard& a, const Heard& b) {
    return std::tie(a.start, a.channel, a.key) < std::tie(b.start, b.channel, b.key);
  });
  EXPECT_EQ(notesOf(file), expected);
  EXPECT_DOUBLE_EQ(secondsAt(file, 768), 4.0);  // two bars at 120
}

TEST(TuneGenerator, RejectsBadScoresWithTheLine) {
  struct Case {
    const char* what;
    const char* score;
    const char* message;
  };
  // These scores set neither resolution nor time, so the defaults apply: the miscounted bar stops
  // at tick 1440 of 1920.
  const Case cases[] = {
      {"miscounted bar", "track A\n  C4/4 D4/4 E4/4 |\n", "line 2: bar line inside bar 1"},
      {"unknown note", "track A\n  H4/4\n", "line 2: 'H4' is not a note"},
      {"missing length", "track A\n  C4\n", "line 2: 'C4' has no '/length'"},
      {"unknown phrase", "track A\n  @nothing\n", "line 2: no phrase 'nothing'"},
      {"tie after a rest", "track A\n  R/4 -/4\n", "line 2: '-' with nothing to hold"},
      {"no tracks", "tempo 120\n", "no tracks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases use one directory in turn; emptying it removes the log of the case before.
    auto dir = workDir("bad");
    std::ofstream(dir / "score.txt") << c.score;
    EXPECT_NE(runGenerator(dir / "score.txt", dir / "out.mid"), 0);
    std::ifstream log(dir / "out.mid.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The generator prints the score's path in front of its message, so the text is searched
    // rather than compared.
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

}  // namespace
