// kirruvat-sim: the game's own code on the headless platform, run for a
// number of frame calls from a seed and an input script, writing what
// happened as JSON lines and, if asked, the presented frames as PNG files.
#include <unistd.h>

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
#include "replay/format.h"
#include "replay/verify.h"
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

std::string JsonString(std::string_view text) {
  std::string out;
  sim::AppendJsonString(out, text);
  return out;
}

// --verify: one line per file, in order; the exit code sums them up.
int VerifyFiles(const std::vector<std::string>& files) {
  bool invalid = false;
  bool mismatch = false;
  for (const std::string& name : files) {
    replay::VerifyResult result;
    std::string contents;
    std::string error;
    std::error_code ec;
    const auto size = std::filesystem::is_regular_file(name, ec) ? std::filesystem::file_size(name, ec) : 0;
    if (!std::filesystem::is_regular_file(name, ec)) {
      result.message = "cannot read '" + sim::Printable(name) + "': not a file";
    } else if (ec || size > replay::MaxFileBytes) {
      result.message = ec ? "cannot read '" + sim::Printable(name) + "': " + ec.message()
                          : "too large for a replay (" + std::to_string(size) + " bytes)";
    } else if (std::ifstream in(name, std::ios::binary); !in) {
      result.message = "cannot read '" + sim::Printable(name) + "': " + std::strerror(errno);
    } else {
      std::ostringstream text;
      text << in.rdbuf();
      contents = text.str();
      result = replay::VerifyReplay(std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()));
    }
    invalid = invalid || result.status == replay::VerifyStatus::Invalid;
    mismatch = mismatch || result.status == replay::VerifyStatus::Mismatch;
    std::string line = "{\"file\":" + JsonString(name) + ",\"status\":\"" + replay::StatusName(result.status) +
                       "\",\"score\":" + (result.score ? std::to_string(*result.score) : "null") +
                       ",\"claimed\":" + (result.claimKnown ? std::to_string(result.claimed) : "null") +
                       ",\"frames\":" + std::to_string(result.frames) + ",\"mode\":" + std::to_string(result.mode) +
                       ",\"lag_ms\":" + std::to_string(result.lagMs) + ",\"message\":" + JsonString(result.message) +
                       "}\n";
    std::fputs(line.c_str(), stdout);
  }
  std::fflush(stdout);
  return invalid ? 2 : mismatch ? 3 : 0;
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
  if (options.Verify) return VerifyFiles(options.VerifyFiles);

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

  if (!options.RecordDir.empty()) {
    // The folder must be there and take files: checked before the run.
    std::error_code ec;
    if (!std::filesystem::is_directory(options.RecordDir, ec) || access(options.RecordDir.c_str(), W_OK | X_OK) != 0) {
      return UsageError("cannot use '" + sim::Printable(options.RecordDir) + "' as the replay folder" +
                        (ec ? ": " + ec.message() : std::string(": it is not a writable folder")));
    }
    outputs.RecordDir = options.RecordDir;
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
