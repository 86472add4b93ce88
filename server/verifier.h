// The one seam between the ranking and the game's replay verifier: a
// submitted replay goes in, a verdict with the re-simulated score comes
// out. Everything else in the server sees only this header, so the
// verifier it runs is chosen in one place (verifier.cpp, or a test's own).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>

namespace kirruvat::ranking {

enum class Mode { Normal, Easy };

struct Verdict {
  // Cancelled: the server stopped the job (it is shutting down); nothing
  // is known of the replay, and the client may send it again.
  enum class Status { Verified, Mismatch, Invalid, Cancelled };
  Status Result = Status::Invalid;
  std::int32_t Score = 0;  // the re-simulated score; meaningful when Verified
  Mode GameMode = Mode::Normal;
  std::string Message;  // the verifier's own words, shown to the player on a refusal
};

// What the server allows one verification: past the CPU time (of the
// calling thread) the replay is refused as invalid; once stop is
// requested, or the deadline has passed (the client is to be answered by
// then, stored or not), the job ends as Cancelled as soon as it can.
struct VerifyControl {
  std::stop_token Stop;
  std::chrono::milliseconds CpuBudget{2000};
  std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();

  [[nodiscard]] bool StopNow() const { return Stop.stop_requested() || std::chrono::steady_clock::now() >= Deadline; }
};

// Must be safe to call from several threads at once.
using Verifier = std::function<Verdict(std::span<const std::uint8_t> replay, const VerifyControl& control)>;

// What a file holds, read from its bytes alone with no re-simulation: a
// fingerprint (lowercase hex) of what was played, the same for every file
// that holds the same round whatever its free header (name, date, program
// version) says; empty when the file does not read as a replay. Two files
// with one fingerprint get one verdict, so a round already ranked is
// found before it is verified again.
using RoundReader = std::function<std::string(std::span<const std::uint8_t> replay)>;

// The game's own verifier: the round re-simulated with the game's rules.
Verdict VerifyWithGame(std::span<const std::uint8_t> replay, const VerifyControl& control);
std::string RoundOfGameReplay(std::span<const std::uint8_t> replay);

}  // namespace kirruvat::ranking
