/*
 * Turns the bytes of a recorded round into a Replay or a one-line refusal, and later steps through
 * the same frame stream a record at a time. ReadReplay takes the parts in file order: magic number
 * and versions, free header, start state (through ReadImage), frame records, end record. It then
 * compares its own counts with the end record's and judges the timing. The frame records are
 * checked but not stored: replay.Stream is a view into the caller's bytes, which must outlive it.
 * RecordCursor::Next decodes that view with fewer checks, relying on the limits ReadReplay
 * enforced, so the two must agree on the record layout.
 */
#include "replay/reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "replay/bytes.h"

namespace kirruvat::replay {

namespace {

// The end record without its tag, which the stream loop has consumed by then: reason, finished
// flag, Score, Frames, Undrawn, LagSum and Digest, 30 bytes together. The reads after the length
// check are not tested one by one, so a field added to the record must be added to this sum too.
constexpr std::size_t EndRecordBytes = 1 + 1 + 4 + 4 + 4 + 8 + 8;

// Whole, shortest-form UTF-8 without control characters.
bool CleanUtf8(std::span<const std::uint8_t> text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::uint8_t lead = text[i];
    if (lead < 0x20 || lead == 0x7F) return false;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07U;
    } else {
      return false;
    }
    // i is below text.size() here, so the subtraction cannot wrap. Without this test the loop
    // below could read continuation bytes past the end.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((text[i + k] & 0xC0U) != 0x80U) return false;
      cp = (cp << 6) | (text[i + k] & 0x3FU);
    }
    // A well-formed sequence can still spell a character with too many bytes, so the decoded value
    // is checked as well: E0 80 AF gives 0x2F, below 0x800, and is refused. Surrogates and the
    // control codes 0x80 to 0x9F are refused here too. Two-byte overlong forms need no test, since
    // the lead bytes C0 and C1 were turned away above.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp < 0xA0)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool PrintableAscii(std::span<const std::uint8_t> text) {
  for (const std::uint8_t c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string At(std::size_t offset) { return " at byte " + std::to_string(offset); }

std::string TooDear(const std::string& limit) { return "costs more to verify than any real round: more than " + limit; }

// Each game variable from its bytes, as the image's writer puts them. A
// flag is a byte of 0 or 1; anything else is noted for the range checks.
void Take(ByteReader& in, std::uint8_t& v, bool&) { in.U8(v); }
void Take(ByteReader& in, std::int8_t& v, bool&) {
  std::uint8_t byte = 0;
  in.U8(byte);
  v = static_cast<std::int8_t>(byte);
}
// The flag is raised here but not lowered, so ReadImage can read every field first and test it
// once. A byte of 2 gives false and raises it.
void Take(ByteReader& in, bool& v, bool& flagOutOfRange) {
  std::uint8_t byte = 0;
  in.U8(byte);
  v = byte == 1;
  if (byte > 1) flagOutOfRange = true;
}
void Take(ByteReader& in, std::int32_t& v, bool&) { in.I32(v); }

// The state image: every field in range for the game's own types, and
// the round about to be dealt.
bool ReadImage(ByteReader& in, StartState& start, std::string& error) {
  const std::size_t from = in.Offset();
  std::span<const std::uint8_t> bytes;
  // This is the one length check for the whole image. The reads from `field` below are not tested,
  // so StateBytes has to cover the visited fields, the seed and the two input states.
  if (!in.Bytes(StateBytes, bytes)) {
    error = "truncated: the start state ends early";
    return false;
  }
  ByteReader field(bytes);
  core::GameVariables& g = start.Game;
  bool flagOutOfRange = false;
  // The order in which ForEachField visits the fields is their byte order in the image. Array
  // entries before First take no bytes and keep the value they already had.
  core::ForEachField([&]<class Vars, class Value>(const core::FieldInfo<Vars, Value>& described) {
    if constexpr (core::IsEntries<Value>) {
      Value& entries = g.*described.Member;
      for (std::size_t i = described.First; i < entries.size(); ++i) Take(field, entries[i], flagOutOfRange);
    } else {
      Take(field, g.*described.Member, flagOutOfRange);
    }
  });
  field.U32(start.RandSeed);
  field.U64(start.States);
  field.U64(start.LastHeld);

  // The offset told is where the image starts, not where the faulty field lies, because the values
  // are checked only after all of them have been read.
  const auto bad = [&](std::string_view what) {
    error = "out of range: " + std::string(what) + " in the start state" + At(from);
    return false;
  };
  if (g.GameState != core::gsNewRound) return bad("GameState (a round starts at gsNewRound)");
  if (g.Mode != 1 && g.Mode != 2) return bad("Mode " + std::to_string(g.Mode));
  if (g.PendingCue < 0 || g.PendingCue > core::cueGameOver) return bad("PendingCue");
  if (flagOutOfRange) return bad("a flag");
  if (g.BobPhase < -1 || g.BobPhase > 19) return bad("BobPhase");
  for (const std::uint8_t code : g.Board) {
    if (code > core::VanishingEyePanel) return bad("a board cell code");
  }
  for (std::size_t code = core::RedPanel; code <= core::EyePanel; ++code) {
    if (g.FlashOn[code] > 1) return bad("a flash flag");
  }
  if (start.States > HeldMask || start.LastHeld > HeldMask) return bad("an input state");
  return true;
}

}  // namespace

// Decodes from Pos through a fresh ByteReader and moves Pos only when a whole record was read. At
// the end tag Pos stays put, so further calls keep returning an End record.
Record RecordCursor::Next() {
  Record record;
  ByteReader in(Stream.subspan(Pos));
  std::uint8_t tag = TagEnd;
  bool malformed = false;
  std::uint64_t value = 0;
  if (!in.U8(tag)) return record;
  if ((tag & TagFrame) != 0) {
    record.Type = Record::Kind::Frame;
    record.PollCount = tag & 0x7FU;
    // The count comes from the low seven bits of the tag and can reach 127, so it is held to
    // MaxPollsPerFrame before it indexes the fixed array Polls. The LagCount cast below fits
    // because ReadReplay refuses values above INT32_MAX.
    if (record.PollCount > MaxPollsPerFrame || !in.Var(value, malformed)) return Record{};
    record.LagCount = static_cast<std::int32_t>(value);
    for (std::uint32_t i = 0; i < record.PollCount; ++i) {
      if (!in.Var(record.Polls[i], malformed)) return Record{};
    }
  } else if (tag == static_cast<std::uint8_t>(Command::ToggleLag) ||
             tag == static_cast<std::uint8_t>(Command::SwitchDisplay)) {
    record.Type = Record::Kind::Command;
    record.Key = static_cast<Command>(tag);
  } else if (tag == TagUndrawn) {
    if (!in.Var(value, malformed)) return Record{};
    record.Type = Record::Kind::Undrawn;
    record.Undrawn = static_cast<std::uint32_t>(value);
  } else {
    return record;
  }
  Pos += in.Offset();
  return record;
}

// Fields are stored as they are read, so after a refusal `replay` holds what had been read up to
// that point. Callers must go by the returned status, and by EndKnown for the end record.
ReadStatus ReadReplay(std::span<const std::uint8_t> file, Replay& replay, std::string& error) {
  replay = Replay{};
  const auto refuse = [&](std::string message) {
    error = std::move(message);
    return ReadStatus::Invalid;
  };
  if (file.size() > MaxFileBytes) return refuse("too large for a replay (" + std::to_string(file.size()) + " bytes)");
  ByteReader in(file);
  std::span<const std::uint8_t> magic;
  if (!in.Bytes(Magic.size(), magic)) return refuse("not a replay: too short for its magic number");
  if (!std::equal(magic.begin(), magic.end(), Magic.begin())) return refuse("not a replay: wrong magic number");
  if (!in.U16(replay.Format) || !in.U16(replay.Rules)) return refuse("truncated: the versions end early");
  if (replay.Format != FormatVersion) {
    return refuse("format version " + std::to_string(replay.Format) + " is not known; this build reads version " +
                  std::to_string(FormatVersion));
  }

  // The free header.
  std::uint8_t length = 0;
  std::span<const std::uint8_t> text;
  if (!in.U8(length) || !in.Bytes(length, text)) return refuse("truncated: the player's name ends early");
  if (length > MaxNameBytes || !CleanUtf8(text)) return refuse("out of range: the player's name" + At(8));
  replay.Head.PlayerName.assign(text.begin(), text.end());
  Header& h = replay.Head;
  const std::size_t dateAt = in.Offset();
  if (!in.U16(h.Year) || !in.U8(h.Month) || !in.U8(h.Day) || !in.U8(h.Hour) || !in.U8(h.Minute) || !in.U8(h.Second)) {
    return refuse("truncated: the date ends early");
  }
  // A date of all zeros means unknown and skips the ranges. Otherwise each part is checked by
  // itself, so day 31 passes in any month, and second 60 passes because a leap second has it.
  const bool unknownDate = h.Year == 0 && h.Month == 0 && h.Day == 0 && h.Hour == 0 && h.Minute == 0 && h.Second == 0;
  if (!unknownDate && (h.Year < 1970 || h.Year > 9999 || h.Month < 1 || h.Month > 12 || h.Day < 1 || h.Day > 31 ||
                       h.Hour > 23 || h.Minute > 59 || h.Second > 60)) {
    return refuse("out of range: the date" + At(dateAt));
  }
  const std::size_t versionAt = in.Offset();
  if (!in.U8(length) || !in.Bytes(length, text)) return refuse("truncated: the program version ends early");
  if (length > MaxVersionBytes || !PrintableAscii(text))
    return refuse("out of range: the program version" + At(versionAt));
  h.ProgramVersion.assign(text.begin(), text.end());

  // The start.
  std::uint8_t sound = 0;
  const std::size_t soundAt = in.Offset();
  replay.PlayedAt = soundAt;
  if (!in.U8(sound)) return refuse("truncated: the start state ends early");
  if (sound > 1) return refuse("out of range: the sound flag" + At(soundAt));
  replay.Start.SoundPresent = sound == 1;
  // ReadImage has written `error` itself, so this returns without going through refuse.
  if (!ReadImage(in, replay.Start, error)) return ReadStatus::Invalid;

  // The frame stream, checked record by record.
  const std::size_t streamAt = in.Offset();
  std::uint32_t frames = 0, undrawn = 0, commands = 0, switches = 0;
  std::uint64_t lagSum = 0;
  bool afterUndrawn = false;
  // The last LagWindowCalls LagCounts of drawn calls, and the first window
  // that went too fast: told only after the mean rule, so that a clock fast
  // all through is named by its mean.
  std::array<std::uint32_t, LagWindowCalls> window{};
  std::uint64_t windowSum = 0;
  std::string fastWindow;
  for (;;) {
    const std::size_t at = in.Offset();
    std::uint8_t tag = 0;
    bool malformed = false;
    std::uint64_t value = 0;
    // Captures `malformed` by reference, so the message fits the Var call that has just failed: a
    // badly formed number, or a file that ends inside one.
    const auto cut = [&](std::string_view what) {
      return refuse((malformed ? "out of range: a malformed number in " : "truncated: ") + std::string(what) +
                    " of frame call " + std::to_string(frames) + At(at));
    };
    if (!in.U8(tag)) return refuse("truncated: the frame records end without an end record");
    if (tag == TagEnd) break;
    if ((tag & TagFrame) != 0) {
      const std::uint32_t polls = tag & 0x7FU;
      if (polls > MaxPollsPerFrame) {
        return refuse("out of range: " + std::to_string(polls) + " polls in frame call " + std::to_string(frames) +
                      At(at));
      }
      if (!in.Var(value, malformed)) return cut("the LagCount");
      if (value < 1) {
        return refuse("implausible timing: LagCount " + std::to_string(value) + " (below 1) in frame call " +
                      std::to_string(frames));
      }
      if (value > INT32_MAX)
        return refuse("out of range: the LagCount of frame call " + std::to_string(frames) + At(at));
      lagSum += value;
      // The window is a ring: the slot holds the LagCount from LagWindowCalls calls ago, or 0 at
      // first, and is taken out of the sum before the new one goes in. With a window of 4, frame
      // call 5 reuses slot 1 and the sum then covers calls 2 to 5. The first full window is
      // complete at call 3, which is why the test below compares frames + 1.
      std::uint32_t& slot = window[frames % LagWindowCalls];
      windowSum = windowSum - slot + value;
      slot = static_cast<std::uint32_t>(value);
      if (frames + 1 >= LagWindowCalls && windowSum < MinWindowLag && fastWindow.empty()) {
        fastWindow = "implausible timing: frame calls " + std::to_string(frames + 1 - LagWindowCalls) + " to " +
                     std::to_string(frames) + " took " + std::to_string(windowSum) + " ms, below " +
                     std::to_string(MinWindowLag) + " ms for " + std::to_string(LagWindowCalls) + " calls";
      }
      for (std::uint32_t i = 0; i < polls; ++i) {
        if (!in.Var(value, malformed)) return cut("a poll");
        if (value > HeldMask)
          return refuse("out of range: an input state in frame call " + std::to_string(frames) + At(at));
      }
      // Tested before counting, so exactly MaxFrames frame calls are accepted and the next one is
      // refused. The key command and display switch limits work the same way.
      if (frames == MaxFrames) return refuse(TooDear(std::to_string(MaxFrames) + " frame calls"));
      ++frames;
      afterUndrawn = false;
    } else if (tag == static_cast<std::uint8_t>(Command::ToggleLag) ||
               tag == static_cast<std::uint8_t>(Command::SwitchDisplay)) {
      // A key command between two frame calls.
      if (commands == MaxKeyCommands) return refuse(TooDear(std::to_string(MaxKeyCommands) + " key commands"));
      ++commands;
      if (tag == static_cast<std::uint8_t>(Command::SwitchDisplay)) {
        if (switches == MaxDisplaySwitches) {
          return refuse(TooDear(std::to_string(MaxDisplaySwitches) + " display switches"));
        }
        ++switches;
      }
      afterUndrawn = false;
    } else if (tag == TagUndrawn) {
      // The writer joins the calls of a run: two runs in a row are not its.
      if (afterUndrawn) return refuse("out of range: an undrawn run right after another" + At(at));
      if (!in.Var(value, malformed)) return cut("an undrawn run");
      // Comparing with the room left keeps the 32-bit total from wrapping: with 5 undrawn calls
      // counted, a run may be at most UINT32_MAX - 5. The check must come before the addition and
      // the cast.
      if (value < 1 || value > UINT32_MAX - undrawn) return refuse("out of range: an undrawn run" + At(at));
      undrawn += static_cast<std::uint32_t>(value);
      afterUndrawn = true;
    } else {
      return refuse("out of range: unknown record " + std::to_string(tag) + At(at));
    }
  }
  // The view includes the end tag that broke the loop, and this is what stops RecordCursor. The
  // end record's fields lie outside it.
  replay.Stream = file.subspan(streamAt, in.Offset() - streamAt);

  // The end record, and nothing after it.
  EndRecord& end = replay.End;
  const std::size_t endAt = in.Offset();
  std::uint8_t reason = 0, finished = 0;
  if (in.Left() < EndRecordBytes) return refuse("truncated: the end record ends early");
  in.U8(reason);
  in.U8(finished);
  in.I32(end.Score);
  in.U32(end.Frames);
  in.U32(end.Undrawn);
  in.U64(end.LagSum);
  in.U64(end.Digest);
  if (reason < 1 || reason > 5 || finished > 1) return refuse("out of range: the end record's reason" + At(endAt));
  end.Reason = static_cast<EndReason>(reason);
  end.Finished = finished == 1;
  // Set as soon as the fields are in range, before the record is compared with the stream, so a
  // file refused further down still lets its end record be shown.
  replay.EndKnown = true;
  if (in.Left() != 0) return refuse("out of range: " + std::to_string(in.Left()) + " bytes after the end record");
  // The three totals were gathered independently while walking the stream, so a record lost or
  // added there shows up here even if each remaining record is well formed.
  if (end.Frames != frames || end.Undrawn != undrawn || end.LagSum != lagSum) {
    return refuse("out of range: the end record counts " + std::to_string(end.Frames) + " frame calls, " +
                  std::to_string(end.Undrawn) + " undrawn and " + std::to_string(end.LagSum) + " ms; the file holds " +
                  std::to_string(frames) + ", " + std::to_string(undrawn) + " and " + std::to_string(lagSum));
  }
  if (frames == 0) return refuse("truncated: no frame call (the set-up's own call is always there)");
  // Both of these reasons mean the game-over screen had been reached, so the finished flag must be
  // set. The other reasons may come with either value.
  const bool leftGameOver = end.Reason == EndReason::GameOverLeft || end.Reason == EndReason::GameOverClock;
  if (leftGameOver && !end.Finished) return refuse("out of range: a round that left its game-over screen unfinished");

  // No display paces the game faster than about 85 frames a second.
  if (lagSum < MinMeanLag * frames) {
    // The division is defined because a stream without frame calls was refused above.
    char mean[32];
    std::snprintf(mean, sizeof mean, "%.2f", static_cast<double>(lagSum) / frames);
    return refuse(std::string("implausible timing: the mean LagCount is ") + mean + " ms, below " +
                  std::to_string(MinMeanLag) + " ms");
  }
  if (!fastWindow.empty()) return refuse(fastWindow);
  return ReadStatus::Ok;
}

}  // namespace kirruvat::replay
