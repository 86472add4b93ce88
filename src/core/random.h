// The game's one random generator. Every draw of the game goes through
// Random, in the order the sections make them, so a seed fixes a whole run.
#pragma once

#include <cstdint>

namespace kirruvat::core {

struct TRandom {
  std::uint32_t RandSeed = 0;

  // A uniformly distributed value 0 <= v < n, for n >= 1.
  std::int32_t Random(std::int32_t n) {
    RandSeed = RandSeed * 134775813U + 1U;
    return static_cast<std::int32_t>((std::uint64_t{RandSeed} * static_cast<std::uint32_t>(n)) >> 32);
  }
};

}  // namespace kirruvat::core
