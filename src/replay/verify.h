// The replay verifier: a file is read and checked, then its round is
// played again by the game's own frame step, with no window, no sound, no
// file and no pixel work, and the outcome is compared with the claim.
// Thread-safe: each call builds its own game, and the game keeps no
// mutable state outside it, so several threads may verify at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace kirruvat::replay {

// Stopped: the caller asked the verification to end; nothing is known of
// the file.
enum class VerifyStatus { Ok, Mismatch, Invalid, Stopped };

// What one verification may cost beyond the file's own limits. Both are
// looked at every few hundred frame calls, so they cost nothing a round
// would notice.
struct VerifyBudget {
  // The CPU time of the calling thread the re-simulation may take; past it
  // the file is invalid. Zero: no limit but the file's structural ones.
  std::chrono::milliseconds Cpu{0};
  // Asked whether to stop; empty: never.
  std::function<bool()> StopRequested;
};

struct VerifyResult {
  VerifyStatus Status = VerifyStatus::Invalid;
  std::optional<std::int32_t> Score;  // re-simulated; none when the file could not be simulated
  std::int32_t Claimed = 0;           // the file's own final Score (0 when unreadable)
  std::uint32_t Frames = 0;           // frame calls of the round
  int Mode = 0;                       // 1 normal, 2 easy; 0 when unreadable
  std::uint64_t LagMs = 0;            // sum of the LagCounts
  std::string Message;                // why, for anything but ok
  bool ClaimKnown = false;            // the end record could be read
  bool Finished = false;              // claimed: the round reached its time-out
};

VerifyResult VerifyReplay(std::span<const std::uint8_t> file, const VerifyBudget& budget = {});

[[nodiscard]] const char* StatusName(VerifyStatus status);

}  // namespace kirruvat::replay
