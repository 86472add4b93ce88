// The run: the whole game on the headless platform, started as the
// program starts, driven by the script for the given number of frame
// calls, ended through the game's exit path.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "script.h"
#include "trace.h"

namespace kirruvat::sim {

struct Outputs {
  LineOutput* Trace = nullptr;  // null: not wanted
  LineOutput* Ops = nullptr;
  std::string PngDir;     // empty: no pictures
  std::string RecordDir;  // empty: no replays
  // Draw the pixels even without pictures to write (the benchmarks
  // compare the two); with PngDir they are drawn anyway.
  bool DrawPixels = false;
};

// Runs the game; returns the exit code (0 normal end, 1 when the game
// could not start or an output could not be written; `error` then says why).
int Run(const Options& options, const std::vector<Command>& script, const Outputs& outputs, std::string& error);

}  // namespace kirruvat::sim
