// The runner's command line. Parsing is a pure function over the
// arguments, so every bad option is reported before anything runs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kirruvat::sim {

struct Options {
  std::uint32_t Seed = 1;
  std::uint64_t Frames = 1000;
  int Hz = 60;
  std::string ScriptFile;  // empty: no script
  bool Sound = true;
  std::string TraceFile;  // empty: none; "-": standard output
  std::string OpsFile;    // empty: none; "-": standard output
  std::string PngDir;     // empty: no pictures
  std::uint64_t Every = 1;
  std::string RecordDir;  // empty: rounds are not recorded
  // The player's look settings: what is drawn changes, the game does not.
  bool Calm = false;
  bool Symbols = false;
  // --verify: the replay files to check; nothing else runs.
  bool Verify = false;
  std::vector<std::string> VerifyFiles;
  bool Help = false;
};

// Fills `options` from the arguments after the program name. On a bad
// option returns false with a one-line reason in `error`.
bool ParseOptions(std::span<const std::string_view> args, Options& options, std::string& error);

// The usage text printed by --help.
[[nodiscard]] std::string_view Usage();

// `text` with bytes that would break a one-line message (controls,
// anything outside printable ASCII) written as \xNN; cut after its first
// 64 bytes, marked by "...".
[[nodiscard]] std::string Printable(std::string_view text);

}  // namespace kirruvat::sim
