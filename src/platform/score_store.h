// Where the all-time best score is kept between runs: one signed 32-bit
// value. The desktop keeps it in a file (posix/), the page and a replay
// being watched or verified in memory. What a failure means to the player
// (which message, which writes the game leaves out) is the game's; a store
// only says what happened, in the numbering of the game's I/O errors.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kirruvat::platform {

// Error numbers a store reports, as the game's messages know them.
namespace store_error {
inline constexpr int None = 0;
inline constexpr int Missing = 2;       // nothing stored yet
inline constexpr int BadName = 3;       // the place cannot be named or reached
inline constexpr int Denied = 5;        // not allowed, or not a regular file
inline constexpr int Full = 101;        // no room for the value
inline constexpr int NotANumber = 106;  // what is stored is no score
}  // namespace store_error

struct ScoreOutcome {
  std::int32_t Value = 0;  // the value read, or the value the store holds after a write
  int Error = store_error::None;
  [[nodiscard]] bool Ok() const { return Error == store_error::None; }
};

class ScoreStore {
 public:
  virtual ~ScoreStore() = default;
  virtual ScoreOutcome Read() = 0;
  // Keeps the larger of `value` and the valid score the store holds now
  // (another game may have saved a better one meanwhile); what it holds
  // afterwards is the outcome's value. A store whose content is no score
  // is replaced, never raised from.
  virtual ScoreOutcome Write(std::int32_t value) = 0;
};

// The plain store: a value in memory, or what a copy elsewhere made of
// it (nothing yet, or content that is no score).
class MemoryScoreStore : public ScoreStore {
 public:
  explicit MemoryScoreStore(std::int32_t value = 0) : Value(value) {}

  ScoreOutcome Read() override { return {Error == store_error::None ? Value : 0, Error}; }
  ScoreOutcome Write(std::int32_t value) override {
    Value = Error == store_error::None ? std::max(Value, value) : value;
    Error = store_error::None;
    return {Value, store_error::None};
  }

  void Hold(std::int32_t value) {
    Value = value;
    Error = store_error::None;
  }
  // Nothing usable held: reads fail with `error` until the next write.
  void HoldFailure(int error) {
    Value = 0;
    Error = error;
  }
  // Another copy was saved with `value`: what is held never goes back.
  void Learn(std::int32_t value) {
    if (Error != store_error::None || value > Value) Hold(value);
  }
  [[nodiscard]] bool HoldsScore() const { return Error == store_error::None; }
  [[nodiscard]] std::int32_t Held() const { return Value; }

 private:
  std::int32_t Value;
  int Error = store_error::None;
};

}  // namespace kirruvat::platform
