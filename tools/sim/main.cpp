// kirruvat-sim: the game's own code on the headless platform, run for a
// number of frame calls from a seed and an input script, writing what
// happened as JSON lines and, if asked, the presented frames as PNG files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "runner.h"
#include "script.h"
#include "trace.h"

namespace {

using namespace kirruvat;

// Usage errors: one line, exit code 2, nothing run.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "kirruvat-sim: %s\n", message.c_str());
  return 2;
}

bool ReadFile(const std::string& name, std::string& contents, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) {
    error = "cannot read script '" + sim::Printable(name) + "': it is a directory";
    return false;
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    error = "cannot read script '" + sim::Printable(name) + "': " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "cannot read script '" + sim::Printable(name) + "'";
    return false;
  }
  contents = text.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  sim::Options options;
  std::string error;
  if (!sim::ParseOptions(args, options, error)) return UsageError(error);
  if (options.Help) {
    std::fputs(sim::Usage().data(), stdout);
    return 0;
  }

  std::vector<sim::Command> script;
  if (!options.ScriptFile.empty()) {
    std::string text;
    if (!ReadFile(options.ScriptFile, text, error)) return UsageError(error);
    sim::ParsedScript parsed = sim::ParseScript(text);
    if (parsed.Error) {
      return UsageError(sim::Printable(options.ScriptFile) + ":" + std::to_string(parsed.Error->Line) + ": " +
                        parsed.Error->Message);
    }
    script = std::move(parsed.Commands);
  }

  // Outputs are opened before the run, so a bad path is a usage error
  // too. The same name for both logs shares one stream.
  sim::LineOutput traceOut;
  sim::LineOutput opsOut;
  sim::Outputs outputs;
  if (!options.TraceFile.empty()) {
    if (!traceOut.Open(options.TraceFile, error)) return UsageError(error);
    outputs.Trace = &traceOut;
  }
  if (!options.OpsFile.empty()) {
    if (options.OpsFile == options.TraceFile) {
      outputs.Ops = &traceOut;
    } else {
      if (!opsOut.Open(options.OpsFile, error)) return UsageError(error);
      outputs.Ops = &opsOut;
    }
  }
  if (!options.PngDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.PngDir, ec);
    if (ec || !std::filesystem::is_directory(options.PngDir, ec)) {
      return UsageError("cannot use '" + sim::Printable(options.PngDir) + "' as the picture folder" +
                        (ec ? ": " + ec.message() : std::string()));
    }
    outputs.PngDir = options.PngDir;
  }

  int code = sim::Run(options, script, outputs, error);
  std::string finishError;
  if (!traceOut.Finish(finishError) && code == 0) {
    error = finishError;
    code = 1;
  }
  if (!opsOut.Finish(finishError) && code == 0) {
    error = finishError;
    code = 1;
  }
  if (code != 0) std::fprintf(stderr, "kirruvat-sim: %s\n", error.c_str());
  return code;
}
