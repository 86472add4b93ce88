// kirruvat-ranking-test-double: the ranking server with a stand-in for the
// game's replay verifier, for the server's own tests only. Its "replays"
// are one text line,
//   KVR-TEST-DOUBLE score=N mode=normal|easy result=ok|mismatch [started=FILE] [delay=MS] [spin=MS]
//                   [round=R] [any=thing]
// so a test can state what the verifier finds and how long it takes
// (delay waiting, spin keeping a core busy, both cut short when the server
// cancels the job), and learn when its replay is being verified (started
// creating FILE, a path without spaces); the round it holds is R, or the
// whole line when it names none. Any other body is refused as not a
// replay. A spin past the server's CPU budget is refused as the game's
// verifier refuses it.
#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "server/server.h"
#include "server/verifier.h"

namespace {

using kirruvat::ranking::Mode;
using kirruvat::ranking::Verdict;

Verdict VerifyTestDouble(std::span<const std::uint8_t> replay, const kirruvat::ranking::VerifyControl& control) {
  const std::string text(replay.begin(), replay.end());
  Verdict v;
  v.Result = Verdict::Status::Invalid;
  v.Message = "not a replay: the file does not start with the replay signature";
  std::istringstream words(text);
  std::string word;
  if (!(words >> word) || word != "KVR-TEST-DOUBLE") return v;
  bool haveScore = false, mismatch = false;
  while (words >> word) {
    const auto eq = word.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    int n = 0;
    std::from_chars(value.data(), value.data() + value.size(), n);
    if (key == "score") {
      v.Score = n;
      haveScore = true;
    } else if (key == "mode") {
      v.GameMode = value == "easy" ? Mode::Easy : Mode::Normal;
    } else if (key == "result") {
      mismatch = value == "mismatch";
    } else if (key == "started") {
      std::ofstream{value};
    } else if (key == "delay") {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(n);
      while (std::chrono::steady_clock::now() < until && !control.StopNow())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (key == "spin") {
      // Busy for that long, as a re-simulation keeps its core busy.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(n);
      while (std::chrono::steady_clock::now() < until && !control.StopNow()) {
      }
      if (std::chrono::milliseconds(n) > control.CpuBudget) {
        v.Message = "invalid: the replay costs more to verify than any real round";
        return v;
      }
    }
    if (control.StopNow()) {
      v.Result = Verdict::Status::Cancelled;
      v.Message = "cancelled: the server is stopping";
      return v;
    }
  }
  if (!haveScore) {
    v.Message = "invalid: the replay is truncated";
    return v;
  }
  if (mismatch) {
    v.Result = Verdict::Status::Mismatch;
    v.Message = "mismatch: the re-simulated score differs from the claimed " + std::to_string(v.Score);
    return v;
  }
  v.Result = Verdict::Status::Verified;
  v.Message.clear();
  return v;
}

// The round a test-double replay holds: its round=R, or the whole line.
std::string RoundOfTestDouble(std::span<const std::uint8_t> replay) {
  const std::string text(replay.begin(), replay.end());
  if (!text.starts_with("KVR-TEST-DOUBLE")) return "";
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (word.starts_with("round=")) return word.substr(6);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  return kirruvat::ranking::RunServer(std::vector<std::string>(argv + 1, argv + argc), VerifyTestDouble,
                                      RoundOfTestDouble);
}
