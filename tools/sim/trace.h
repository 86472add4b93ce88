// The state trace: one JSON object per line after each frame call, and
// the event lines (error boxes, high-score writes, the exit) in the order
// they happen relative to the frame lines. Also the small JSON helpers
// the operation log shares.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "core/game_vars.h"
#include "shell/form.h"

namespace kirruvat::sim {

// A line-oriented output stream: standard output or a file of ours.
class LineOutput {
 public:
  // "-" is standard output. Returns false with a reason when the file
  // cannot be created.
  bool Open(const std::string& name, std::string& error);
  LineOutput() = default;
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;
  ~LineOutput();

  // Writes `line` and a line break.
  void WriteLine(std::string_view line);
  // Flushes and closes; false with a reason if any write failed.
  bool Finish(std::string& error);

 private:
  std::FILE* File = nullptr;
  bool Owned = false;
  std::string Name;
};

// JSON text of a string: quotes, backslashes and control characters
// escaped; valid UTF-8 passes through, a byte that is not part of valid
// UTF-8 becomes U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);
void AppendInt(std::string& out, std::int64_t value);
void AppendUnsigned(std::string& out, std::uint64_t value);

// What a frame call did, besides the game variables.
struct FrameFacts {
  std::uint64_t Frame = 0;
  std::int32_t Lag = 0;
  int Played = 0;
  std::span<const std::string> Music;
  std::uint64_t States = 0;
  std::uint32_t Rand = 0;
};

class TraceWriter {
 public:
  explicit TraceWriter(LineOutput* out) : Out(out) {}

  void Frame(const FrameFacts& facts, const core::GameVariables& game);
  void ErrorBox(std::string_view title, std::string_view text);
  void HighScoreWrite(std::int32_t value, bool ok);
  void Exit();

 private:
  void Emit();
  LineOutput* Out;  // null: no trace wanted
  std::string Line;
};

// Turns the form's high-score write reports into trace events.
class HighScoreEvents final : public shell::HighScoreLog {
 public:
  explicit HighScoreEvents(TraceWriter& trace) : Trace(trace) {}
  void Written(std::int32_t value, bool ok) override { Trace.HighScoreWrite(value, ok); }

 private:
  TraceWriter& Trace;
};

}  // namespace kirruvat::sim
