// The game's integer arithmetic: signed 32-bit with wrap-around on
// overflow, as the game has always counted. Done through unsigned
// arithmetic so that it is defined behaviour in C++.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace kirruvat::core {

[[nodiscard]] constexpr std::int32_t Wrap(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
[[nodiscard]] constexpr std::int32_t Add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr std::int32_t Sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr std::int32_t Mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// An integer division by zero: raised as the run-time library raised it,
// so it reaches the error box instead of ending the process.
class EDivByZero : public std::runtime_error {
 public:
  EDivByZero() : std::runtime_error("0 で除算しました") {}
};

// div and mod truncate towards zero, the remainder taking the dividend's
// sign; the one quotient that overflows (min div -1) wraps as well.
[[nodiscard]] constexpr std::int32_t Div(std::int32_t a, std::int32_t b) {
  if (b == 0) throw EDivByZero();
  return (b == -1) ? Sub(0, a) : a / b;
}
[[nodiscard]] constexpr std::int32_t Mod(std::int32_t a, std::int32_t b) {
  if (b == 0) throw EDivByZero();
  return (b == -1) ? 0 : a % b;
}
[[nodiscard]] constexpr std::int32_t Abs(std::int32_t a) { return a < 0 ? Sub(0, a) : a; }
[[nodiscard]] constexpr std::int32_t Min(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
[[nodiscard]] constexpr std::int32_t Max(std::int32_t a, std::int32_t b) { return a > b ? a : b; }

// The smallest integer not below x, as a 32-bit value. Every value the
// game feeds it is a few thousand at most.
[[nodiscard]] inline std::int32_t Ceil(double x) { return static_cast<std::int32_t>(std::ceil(x)); }

}  // namespace kirruvat::core
