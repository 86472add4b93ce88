// kirruvat-sim: the game's own code on the headless platform, run for a
// number of frame calls from a seed and an input script, writing what
// happened as JSON lines and, if asked, the presented frames as PNG files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Far beyond any script a person or a test writes (a whole day of play
// with a key every frame is a few megabytes).
constexpr std::size_t MaxScriptBytes = std::size_t{16} << 20;

// Scripts and replays are regular files under a size limit: a pipe, a
// device or a folder is refused before it is read, so that nothing waits
// or grows. `what` names the file in the message ("script ", or nothing).
bool ReadFile(const std::string& name, std::size_t limit, std::string_view what, std::string& contents,
              std::string& error) {
  const std::string quoted = "cannot read " + std::string(what) + "'" + sim::Printable(name) + "'";
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = quoted + ": " + std::strerror(errno);
    return false;
  }
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = quoted + (S_ISDIR(st.st_mode) ? ": it is a directory" : ": it is not a regular file");
    return false;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ::ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = quoted + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > limit) {
      error = quoted + ": larger than " + std::to_string(limit >> 20) + " MiB";
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  contents = std::move(text);
  return true;
}

// Whether a file can be made in `folder`: tried, not guessed from the
// permission bits (the administrator writes anywhere the system lets him,
// and a read-only file system refuses everyone).
bool TakesFiles(const std::string& folder, std::string& reason) {
  std::string probe = folder + "/.kirruvat-sim-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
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
    if (!ReadFile(name, replay::MaxFileBytes, "", contents, error)) {
      result.Message = error;
    } else {
      result = replay::VerifyReplay(std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()));
    }
    invalid = invalid || result.Status == replay::VerifyStatus::Invalid;
    mismatch = mismatch || result.Status == replay::VerifyStatus::Mismatch;
    std::string line = "{\"file\":" + JsonString(name) + ",\"status\":\"" + replay::StatusName(result.Status) +
                       "\",\"score\":" + (result.Score ? std::to_string(*result.Score) : "null") +
                       ",\"claimed\":" + (result.ClaimKnown ? std::to_string(result.Claimed) : "null") +
                       ",\"frames\":" + std::to_string(result.Frames) + ",\"mode\":" + std::to_string(result.Mode) +
                       ",\"lag_ms\":" + std::to_string(result.LagMs) + ",\"message\":" + JsonString(result.Message) +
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
    if (!ReadFile(options.ScriptFile, MaxScriptBytes, "script ", text, error)) return UsageError(error);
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
    std::string reason;
    if (ec || !std::filesystem::is_directory(options.PngDir, ec) || !TakesFiles(options.PngDir, reason)) {
      return UsageError("cannot use '" + sim::Printable(options.PngDir) + "' as the picture folder" +
                        (ec               ? ": " + ec.message()
                         : reason.empty() ? std::string()
                                          : ": " + reason));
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
