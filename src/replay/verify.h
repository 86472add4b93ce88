// The replay verifier: a file is read and checked, then its round is
// played again by the game's own frame step, with no window, no sound, no
// file and no pixel work, and the outcome is compared with the claim.
// Thread-safe: each call builds its own game, and the game keeps no
// mutable state outside it, so several threads may verify at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kirruvat::replay {

enum class VerifyStatus { Ok, Mismatch, Invalid };

struct VerifyResult {
  VerifyStatus status = VerifyStatus::Invalid;
  std::optional<std::int32_t> score;  // re-simulated; none when the file could not be simulated
  std::int32_t claimed = 0;           // the file's own final Score (0 when unreadable)
  std::uint32_t frames = 0;           // frame calls of the round
  int mode = 0;                       // 1 normal, 2 easy; 0 when unreadable
  std::uint64_t lagMs = 0;            // sum of the LagCounts
  std::string message;                // why, for anything but ok
  bool claimKnown = false;            // the end record could be read
  bool finished = false;              // claimed: the round reached its time-out
};

VerifyResult VerifyReplay(std::span<const std::uint8_t> file);

[[nodiscard]] const char* StatusName(VerifyStatus status);

}  // namespace kirruvat::replay
