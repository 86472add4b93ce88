// Reads a replay file and checks all of it before anything is simulated:
// layout, ranges, the end record against the stream, and the timing a
// real display can give. The frame stream is walked again, record by
// record, by whoever plays the round back.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "replay/format.h"

namespace kirruvat::replay {

// One record of the frame stream.
struct Record {
  enum class Kind { Frame, Command, Undrawn, End };
  Kind Type = Kind::End;
  std::int32_t LagCount = 0;  // Frame
  std::uint32_t PollCount = 0;
  std::array<std::uint64_t, MaxPollsPerFrame> Polls{};
  replay::Command Key = Command::ToggleLag;  // Command
  std::uint32_t Undrawn = 0;                 // Undrawn
};

// Walks the records of a stream that ReadReplay has accepted.
class RecordCursor {
 public:
  explicit RecordCursor(std::span<const std::uint8_t> stream) : Stream(stream) {}
  // The next record; an End record at the end (and for anything the
  // reader would have refused, which an accepted stream does not hold).
  Record Next();

 private:
  std::span<const std::uint8_t> Stream;
  std::size_t Pos = 0;
};

struct Replay {
  std::uint16_t Format = 0;
  std::uint16_t Rules = 0;
  Header Head;
  // Where the played part begins (the sound flag): from there to the end
  // the file is what was played, the free header lies before it.
  std::size_t PlayedAt = 0;
  StartState Start;
  std::span<const std::uint8_t> Stream;  // the frame records, into the file
  EndRecord End;
  bool EndKnown = false;  // the end record could be read (even if the file was refused)
};

enum class ReadStatus { Ok, Invalid };

// Reads `file` into `replay` (whose Stream points into `file`). On a
// refusal `error` says why in one line, naming the byte or frame call.
ReadStatus ReadReplay(std::span<const std::uint8_t> file, Replay& replay, std::string& error);

}  // namespace kirruvat::replay
