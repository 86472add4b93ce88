// Builds the title tune, a Standard MIDI File of type 1, from its text
// score. The score's format is described at the top of score.txt.
//
//   kirruvat-make-tune <score.txt> <out.mid>
//
// The output depends on nothing but the score, so the committed 4thmix.MID
// can be checked against a fresh build byte for byte.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Thrown by fail() and caught in main as a plain std::exception, whose text is printed after the
// score's path.
struct ScoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The line number travels with the text, so an error found while a phrase plays points at the line
// inside the phrase, not at the line that calls it.
struct Word {
  std::string text;
  int line = 0;
};

struct TempoMark {
  long tick = 0;
  double bpm = 120.0;
};

// A setting holds for the whole part wherever it stands in it, and the last value given wins. The
// gate is the exception: it is stored among the words and takes effect from its place onwards.
struct Track {
  std::string name;
  int channel = 0;  // 0-based on the wire, 1-16 in the score
  int program = 0;  // 0-based on the wire, GM numbering (1-128) in the score
  int volume = 100;
  int pan = 64;
  int reverb = 40;
  int velocity = 96;
  int transpose = 0;
  std::vector<Word> words;
};

// Tempo positions stay as words until buildFile runs, because the length of a bar in ticks depends
// on the resolution and time lines, which may come later in the score.
struct Score {
  std::string title = "untitled";
  int resolution = 480;
  int beatsPerBar = 4;
  int beatUnit = 4;
  std::vector<std::pair<Word, double>> tempoMarks;  // position word ("" = start), bpm
  std::map<std::string, std::vector<Word>> phrases;
  std::vector<Track> tracks;

  // In 6/8 at resolution 480 a beat is 480 * 4 / 8 = 240 ticks and a bar is 1440.
  long beatTicks() const { return static_cast<long>(resolution) * 4 / beatUnit; }
  long barTicks() const { return beatTicks() * beatsPerBar; }
};

// A '-' can still raise the length after the note is stored, so the gate is kept beside it and
// applied in buildFile, once the length is final.
struct Note {
  long start = 0;
  long length = 0;  // written length, before the gate
  int key = 0;
  int velocity = 0;
  int gate = 90;  // sounding part of the length, in percent
};

[[noreturn]] void fail(int line, const std::string& message) {
  throw ScoreError("line " + std::to_string(line) + ": " + message);
}

// The whole text has to be a number. stoi stops at the first character it cannot use, so "12x"
// gives used = 2 against a size of 3 and is refused. Empty or overflowing text makes stoi throw,
// which ends in the same message. The word is needed just for its line number.
int toInt(const Word& w, std::string_view text, int low, int high) {
  int value = 0;
  std::size_t used = 0;
  try {
    value = std::stoi(std::string(text), &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) fail(w.line, "'" + std::string(text) + "' is not a number");
  if (value < low || value > high)
    fail(w.line, std::to_string(value) + " is outside " + std::to_string(low) + ".." + std::to_string(high));
  return value;
}

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// ---------------------------------------------------------------------------
// Reading the score

Score readScore(std::istream& in) {
  Score score;
  // Points into score.tracks, whose elements may move when the vector grows, so it has to be set
  // again after each emplace_back.
  Track* track = nullptr;
  // Non-null between 'phrase' and 'end'. It points into a std::map, where later insertions leave
  // it valid.
  std::vector<Word>* phrase = nullptr;
  int line = 0;
  for (std::string text; std::getline(in, text);) {
    ++line;
    // A comment is a '#' that begins a word; inside one it is a sharp (G#5).
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) {
        text.erase(i);
        break;
      }
    }
    auto words = split(text);
    if (words.empty()) continue;
    const std::string& key = words[0];
    const Word first{key, line};
    auto argument = [&](std::size_t i) -> const std::string& {
      if (i >= words.size()) fail(line, "'" + key + "' needs more values");
      return words[i];
    };
    auto number = [&](int low, int high) {
      if (words.size() != 2) fail(line, "'" + key + "' takes one value");
      return toInt(first, words[1], low, high);
    };

    if (key == "phrase") {
      if (words.size() != 2) fail(line, "'phrase' takes a name");
      if (score.phrases.count(words[1]) != 0) fail(line, "phrase '" + words[1] + "' given twice");
      phrase = &score.phrases[words[1]];
      continue;
    }
    if (key == "end") {
      if (phrase == nullptr) fail(line, "'end' without 'phrase'");
      phrase = nullptr;
      continue;
    }
    // Tested before the settings, so a line such as 'volume 90' inside a phrase is stored as music
    // and fails when the phrase is played.
    if (phrase != nullptr) {
      for (const auto& w : words) phrase->push_back({w, line});
      continue;
    }
    if (key == "title") {
      // Cut from the line itself rather than from words, so runs of spaces inside the title
      // survive. The last erase also drops the '\r' of a score with CRLF line ends.
      score.title = text.substr(text.find("title") + 5);
      score.title.erase(0, score.title.find_first_not_of(" \t"));
      score.title.erase(score.title.find_last_not_of(" \t\r") + 1);
    } else if (key == "resolution") {
      score.resolution = number(24, 960);
    } else if (key == "time") {
      const auto& sig = argument(1);
      auto slash = sig.find('/');
      if (slash == std::string::npos) fail(line, "time signature must look like 4/4");
      score.beatsPerBar = toInt(first, std::string_view(sig).substr(0, slash), 1, 16);
      score.beatUnit = toInt(first, std::string_view(sig).substr(slash + 1), 1, 16);
      if (score.beatUnit != 2 && score.beatUnit != 4 && score.beatUnit != 8) fail(line, "beat unit must be 2, 4 or 8");
    } else if (key == "tempo") {
      double bpm = std::stod(argument(1));
      if (bpm < 20.0 || bpm > 400.0) fail(line, "tempo must be 20..400");
      // An empty position stands for the start of the tune; tempoTick turns it into tick 0.
      Word at{"", line};
      if (words.size() == 4 && words[2] == "at") {
        at.text = words[3];
      } else if (words.size() != 2) {
        fail(line, "use 'tempo <bpm>' or 'tempo <bpm> at <bar>[:<beat>]'");
      }
      score.tempoMarks.emplace_back(at, bpm);
    } else if (key == "track") {
      score.tracks.emplace_back();
      track = &score.tracks.back();
      track->name = argument(1);
    } else if (track == nullptr) {
      // The score-wide keys are handled above, so they work before the first track. What follows
      // needs a current one.
      fail(line, "'" + key + "' outside a track");
    } else if (key == "channel") {
      track->channel = number(1, 16) - 1;
    } else if (key == "program") {
      track->program = number(1, 128) - 1;
    } else if (key == "volume") {
      track->volume = number(0, 127);
    } else if (key == "pan") {
      track->pan = number(0, 127);
    } else if (key == "reverb") {
      track->reverb = number(0, 127);
    } else if (key == "velocity") {
      track->velocity = number(1, 127);
    } else if (key == "gate") {
      // Kept in the note stream so a part can change it along the way.
      track->words.push_back({"%gate " + std::to_string(number(5, 100)), line});
    } else if (key == "transpose") {
      track->transpose = number(-48, 48);
    } else {
      // A line that starts with no known keyword is music. Its words are appended, so a part can
      // run over many lines.
      for (const auto& w : words) track->words.push_back({w, line});
    }
  }
  if (phrase != nullptr) fail(line, "phrase not closed with 'end'");
  if (score.tracks.empty()) fail(line, "no tracks");
  return score;
}

// ---------------------------------------------------------------------------
// Turning words into notes

const std::map<std::string, int, std::less<>> kDrums = {
    {"kick", 36},    {"kick2", 35},    {"snare", 38},     {"rim", 37},    {"clap", 39},
    {"snare2", 40},  {"hat", 42},      {"phat", 44},      {"ohat", 46},   {"crash", 49},
    {"crash2", 57},  {"ride", 51},     {"bell", 53},      {"splash", 55}, {"tamb", 54},
    {"cowbell", 56}, {"tomlo", 45},    {"tommid", 47},    {"tomhi", 50},  {"tomfloor", 41},
    {"shaker", 70},  {"triangle", 81}, {"otriangle", 81}, {"woodhi", 76}, {"woodlo", 77},
};

// Gives the key of a drum name or of a pitch: a letter, sharps or flats, then a one-digit octave
// with an optional minus. Bb3 is 11 - 1 + (3 + 1) * 12 = 58. Other text gives nullopt. The result
// can still lie outside 0..127 (Cb-1 is -1), which playWord checks after transposing.
std::optional<int> pitchKey(std::string_view text) {
  // Drum names are in lower case and note letters in upper case, so the two cannot clash.
  if (auto drum = kDrums.find(text); drum != kDrums.end()) return drum->second;
  if (text.size() < 2) return std::nullopt;
  static constexpr int kSteps[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  char letter = text[0];
  if (letter < 'A' || letter > 'G') return std::nullopt;
  int key = kSteps[letter - 'A'];
  std::size_t i = 1;
  while (i < text.size() && (text[i] == '#' || text[i] == 'b')) key += text[i++] == '#' ? 1 : -1;
  if (i >= text.size()) return std::nullopt;
  bool negative = text[i] == '-';
  if (negative) ++i;
  if (i + 1 != text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  int octave = (text[i] - '0') * (negative ? -1 : 1);
  return key + (octave + 1) * 12;  // C4 = 60
}

// Plays the words of one track into notes. The position, velocity, gate and last keys and notes
// are state that carries over from word to word, into phrases and out of them again. Transposition
// is passed down the calls instead, so it ends with its phrase. The score and track are held by
// reference and must outlive the builder.
class TrackBuilder {
 public:
  TrackBuilder(const Score& score, const Track& track) : score_(score), track_(track) { velocity_ = track.velocity; }

  // Calls itself through playWord and playPhrase. The depth limit stops a phrase that plays
  // itself, directly or by way of another, which would otherwise recurse without end.
  void play(const std::vector<Word>& words, int transpose, int depth) {
    if (depth > 16) fail(words.empty() ? 0 : words.front().line, "phrases nest too deep");
    for (const auto& w : words) playWord(w, transpose, depth);
  }

  std::vector<Note> notes;
  long tick = 0;

 private:
  // Turns a length such as 8, 8. or 8t into ticks. At resolution 480 a whole note is 1920 ticks,
  // so these give 240, 360 and 160. A length that does not divide evenly is refused rather than
  // rounded, since lost ticks would shift the notes after it and upset the bar checks.
  long length(const Word& w, std::string_view text) const {
    if (text.empty()) fail(w.line, "'" + w.text + "' has no length");
    bool dotted = text.back() == '.';
    bool triplet = text.back() == 't';
    if (dotted || triplet) text.remove_suffix(1);
    // A single suffix has been removed by now, so '8.t' arrives here as '8.' and is refused.
    int division = toInt(w, text, 1, 64);
    long whole = static_cast<long>(score_.resolution) * 4;
    if (whole % division != 0) fail(w.line, "length 1/" + std::to_string(division) + " is too short");
    long ticks = whole / division;
    if (dotted) {
      if (ticks % 2 != 0) fail(w.line, "dotted length is too short");
      ticks += ticks / 2;
    }
    if (triplet) {
      if (ticks % 3 != 0) fail(w.line, "triplet length is too short");
      ticks = ticks * 2 / 3;
    }
    return ticks;
  }

  void playWord(const Word& w, int transpose, int depth) {
    std::string_view text = w.text;
    // This word comes from readScore alone: split() cuts at spaces, so no word of the score can
    // contain one.
    if (text.starts_with("%gate ")) {
      gate_ = toInt(w, text.substr(6), 5, 100);
      return;
    }
    if (text == "|") {
      // The position counts from the start of the track, inside a phrase too. In 4/4 at resolution
      // 480, three quarters leave tick at 1440 of 1920, and a '|' there is reported as inside bar
      // 1.
      if (tick % score_.barTicks() != 0) {
        long bar = tick / score_.barTicks() + 1;
        fail(w.line, "bar line inside bar " + std::to_string(bar) + " (" + std::to_string(tick % score_.barTicks()) +
                         " ticks in)");
      }
      return;
    }
    if (text[0] == '@') {
      playPhrase(w, text.substr(1), transpose, depth);
      return;
    }
    // The new velocity stays in force after the phrase that sets it has ended.
    if (text[0] == 'v' && text.size() > 1 && text[1] >= '0' && text[1] <= '9') {
      velocity_ = toInt(w, text.substr(1), 1, 127);
      return;
    }

    int accent = 0;
    // Marks can be stacked: '!!' adds 40. They stand after the length, so they must come off
    // before it is read.
    while (!text.empty() && (text.back() == '!' || text.back() == '?')) {
      accent += text.back() == '!' ? 20 : -30;
      text.remove_suffix(1);
    }
    auto slash = text.rfind('/');
    if (slash == std::string_view::npos) fail(w.line, "'" + w.text + "' has no '/length'");
    std::string_view what = text.substr(0, slash);
    long ticks = length(w, text.substr(slash + 1));

    if (what == "R") {
      // After a rest there is nothing to hold, but lastKeys_ stays, so '=' still repeats the keys
      // from before the rest.
      lastNotes_.clear();
    } else if (what == "-") {
      if (lastNotes_.empty()) fail(w.line, "'-' with nothing to hold");
      // Extends each note of the last chord in place; start, velocity and gate stay as they were
      // when it was struck.
      for (auto i : lastNotes_) notes[i].length += ticks;
    } else {
      std::vector<int> keys;
      if (what == "=") {
        if (lastKeys_.empty()) fail(w.line, "'=' with nothing to repeat");
        // These keys are already transposed and must not be shifted again. In a phrase with
        // another shift, '=' therefore repeats the pitches as they sounded.
        keys = lastKeys_;
      } else {
        std::size_t from = 0;
        // With <=, a trailing '+' yields an empty last part, which pitchKey refuses; with < it
        // would pass unnoticed.
        while (from <= what.size()) {
          auto plus = what.find('+', from);
          auto part = what.substr(from, plus == std::string_view::npos ? what.npos : plus - from);
          auto key = pitchKey(part);
          if (!key) fail(w.line, "'" + std::string(part) + "' is not a note or drum");
          // Drums sit on fixed keys: the track and phrase transposition is for pitched parts.
          bool drum = kDrums.count(part) != 0;
          keys.push_back(*key + (drum ? 0 : transpose + track_.transpose));
          if (plus == std::string_view::npos) break;
          from = plus + 1;
        }
      }
      lastKeys_ = keys;
      lastNotes_.clear();
      // The lower bound matters because a note-on with velocity 0 means note-off. At the top, a
      // velocity of 110 with '!' gives 127, not 130.
      int velocity = std::clamp(velocity_ + accent, 1, 127);
      for (int key : keys) {
        if (key < 0 || key > 127) fail(w.line, "'" + w.text + "' is outside the MIDI range");
        // Indices rather than pointers, because notes may reallocate as it grows.
        lastNotes_.push_back(notes.size());
        notes.push_back({tick, ticks, key, velocity, gate_});
      }
    }
    // Reached by rests, ties and notes alike, and once per word, so the notes of a chord share one
    // start.
    tick += ticks;
  }

  // Reads a name, a shift and a repeat count, as in up+2*3. The count is cut off first, so the
  // shift has to stand before it. A phrase whose name contains '+', '-' or '*' cannot be called,
  // as the name is cut at that sign.
  void playPhrase(const Word& w, std::string_view text, int transpose, int depth) {
    int times = 1;
    if (auto star = text.find('*'); star != std::string_view::npos) {
      times = toInt(w, text.substr(star + 1), 1, 64);
      text = text.substr(0, star);
    }
    int shift = 0;
    if (auto sign = text.find_first_of("+-"); sign != std::string_view::npos) {
      auto amount = text.substr(sign + 1);
      shift = toInt(w, amount, 0, 48) * (text[sign] == '-' ? -1 : 1);
      text = text.substr(0, sign);
    }
    auto phrase = score_.phrases.find(std::string(text));
    if (phrase == score_.phrases.end()) fail(w.line, "no phrase '" + std::string(text) + "'");
    // Shifts add up through nested calls: a '+2' inside a phrase called with '-12' sounds 10
    // semitones lower.
    for (int i = 0; i < times; ++i) play(phrase->second, transpose + shift, depth + 1);
  }

  const Score& score_;
  const Track& track_;
  int velocity_ = 96;
  int gate_ = 90;
  std::vector<int> lastKeys_;
  std::vector<std::size_t> lastNotes_;
};

// ---------------------------------------------------------------------------
// Writing the file

class Chunk {
 public:
  void byte(int b) { bytes_.push_back(static_cast<std::uint8_t>(b)); }
  // Writes seven bits to a byte, highest group first, with the top bit set on all but the last.
  // 480 = 3 * 128 + 96 becomes 83 60 in hex. The buffer has room for 35 bits.
  void quantity(unsigned long value) {  // variable-length quantity
    std::uint8_t groups[5];
    int n = 0;
    do {
      groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
      value >>= 7;
    } while (value != 0);
    while (n > 1) byte(groups[--n] | 0x80);
    byte(groups[0]);
  }
  // Stores the distance from the previous event, so events must arrive in rising tick order; a
  // negative distance would turn into a huge unsigned value.
  void delta(long tick) {
    quantity(static_cast<unsigned long>(tick - at_));
    at_ = tick;
  }
  // Channel messages share a status byte where they can (running status);
  // meta events end the run, as the file format says.
  void channelEvent(long tick, int status, int data1, int data2) {
    delta(tick);
    if (status != running_) byte(status);
    running_ = status;
    byte(data1);
    byte(data2);
  }
  // For messages with a single data byte, such as a program change.
  void channelEvent(long tick, int status, int data1) {
    delta(tick);
    if (status != running_) byte(status);
    running_ = status;
    byte(data1);
  }
  void meta(long tick, int type, const std::vector<std::uint8_t>& data) {
    delta(tick);
    byte(0xFF);
    byte(type);
    quantity(data.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    running_ = -1;
  }
  void metaText(long tick, int type, const std::string& text) {
    meta(tick, type, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  long at_ = 0;
  // No status byte equals -1, so the next channel event writes its own.
  int running_ = -1;
};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The id must have at least four characters. The length field comes before the body, so the body
// has to be complete when this is called.
void putChunk(std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& body) {
  out.insert(out.end(), id, id + 4);
  put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

// Bars and beats count from 1. At resolution 480 in 4/4, '3:2' gives 2 * 1920 + 480 = 4320;
// without a colon the beat is 1.
long tempoTick(const Score& score, const Word& at) {
  if (at.text.empty()) return 0;
  auto colon = at.text.find(':');
  int bar = toInt(at, std::string_view(at.text).substr(0, colon), 1, 10000);
  int beat =
      colon == std::string::npos ? 1 : toInt(at, std::string_view(at.text).substr(colon + 1), 1, score.beatsPerBar);
  return (bar - 1) * score.barTicks() + (beat - 1) * score.beatTicks();
}

// Works in two passes. The common end tick depends on the last note of all the tracks, so their
// events are collected first and the chunks written afterwards.
std::vector<std::uint8_t> buildFile(const Score& score) {
  struct Event {
    long tick;
    int order;  // at one tick: set-up, then note-offs, then note-ons
    int status, data1, data2;
  };
  std::vector<std::vector<Event>> trackEvents;
  long endTick = 0;
  for (const auto& track : score.tracks) {
    TrackBuilder builder(score, track);
    builder.play(track.words, 0, 0);
    int channel = track.channel;
    std::vector<Event> events = {
        {0, 0, 0xC0 | channel, track.program, -1},
        {0, 0, 0xB0 | channel, 7, track.volume},
        {0, 0, 0xB0 | channel, 10, track.pan},
        {0, 0, 0xB0 | channel, 91, track.reverb},
    };
    // A note must end before the next one on its key starts, or the next
    // one's note-on would be cut by the earlier note's late note-off.
    auto notes = builder.notes;
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const Note& n = notes[i];
      // The gate shortens the written length, ties included: 240 ticks at 90 percent sound for
      // 216. The minimum of 1 keeps a very short note from ending on its own start tick.
      long off = n.start + std::max(1L, n.length * n.gate / 100);
      for (std::size_t j = i + 1; j < notes.size(); ++j) {
        if (notes[j].key == n.key && notes[j].start >= n.start) {
          off = std::min(off, notes[j].start);
          break;
        }
      }
      if (off <= n.start) continue;  // two hits on one key at once: keep the first
      events.push_back({n.start, 2, 0x90 | channel, n.key, n.velocity});
      // With the same status byte as the note-ons, running status can carry on across both.
      events.push_back({off, 1, 0x90 | channel, n.key, 0});  // note-on at velocity 0: off
      endTick = std::max(endTick, off);
    }
    // The sort is stable, so events equal in tick and order keep the order they were added in, and
    // the same score gives the same bytes.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    trackEvents.push_back(std::move(events));
  }
  // A beat of silence after the last note lets the final chord ring out in
  // players that stop at the end of the file.
  endTick += score.beatTicks();

  std::vector<std::uint8_t> file;
  std::vector<std::uint8_t> header;
  header.push_back(0);
  header.push_back(1);  // type 1: a tempo track plus one track per part
  header.push_back(static_cast<std::uint8_t>((score.tracks.size() + 1) >> 8));
  header.push_back(static_cast<std::uint8_t>(score.tracks.size() + 1));
  header.push_back(static_cast<std::uint8_t>(score.resolution >> 8));
  header.push_back(static_cast<std::uint8_t>(score.resolution));
  putChunk(file, "MThd", header);

  Chunk tempo;
  tempo.metaText(0, 0x03, score.title);
  // The file stores the beat unit as a power of two, so 2, 4 and 8 become 1, 2 and 3. readScore
  // admits no other unit.
  int unitPower = score.beatUnit == 2 ? 1 : score.beatUnit == 4 ? 2 : 3;
  tempo.meta(0, 0x58, {static_cast<std::uint8_t>(score.beatsPerBar), static_cast<std::uint8_t>(unitPower), 24, 8});
  std::vector<TempoMark> marks;
  for (const auto& [at, bpm] : score.tempoMarks) marks.push_back({tempoTick(score, at), bpm});
  // Marks on the same tick stay in score order, so the later line takes effect.
  std::stable_sort(marks.begin(), marks.end(), [](const TempoMark& a, const TempoMark& b) { return a.tick < b.tick; });
  // Puts a tempo at tick 0 when the score gives none there, which also makes marks.back() below
  // valid.
  if (marks.empty() || marks.front().tick != 0) marks.insert(marks.begin(), {0, 120.0});
  for (const auto& mark : marks) {
    // Microseconds per quarter note, rounded: 120 bpm gives 500000. The slowest tempo allowed, 20
    // bpm, gives 3000000, which still fits the three bytes written.
    auto micros = static_cast<std::uint32_t>(60'000'000.0 / mark.bpm + 0.5);
    tempo.meta(mark.tick, 0x51,
               {static_cast<std::uint8_t>(micros >> 16), static_cast<std::uint8_t>(micros >> 8),
                static_cast<std::uint8_t>(micros)});
  }
  // A tempo mark may lie beyond the last note; closing at endTick would then need a negative
  // delta.
  tempo.meta(std::max(endTick, marks.back().tick), 0x2F, {});
  putChunk(file, "MTrk", tempo.bytes());

  for (std::size_t t = 0; t < score.tracks.size(); ++t) {
    Chunk chunk;
    chunk.metaText(0, 0x03, score.tracks[t].name);
    for (const auto& e : trackEvents[t]) {
      // The program change carries -1 in data2, as it has one data byte.
      if (e.data2 < 0)
        chunk.channelEvent(e.tick, e.status, e.data1);
      else
        chunk.channelEvent(e.tick, e.status, e.data1, e.data2);
    }
    chunk.meta(endTick, 0x2F, {});
    putChunk(file, "MTrk", chunk.bytes());
  }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <score.txt> <out.mid>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> file;
  try {
    // The output is opened after this has succeeded, so a bad score leaves an existing file
    // untouched.
    file = buildFile(readScore(in));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // Closing flushes the stream, so a write that fails at that late point is still seen by the
  // check below.
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
