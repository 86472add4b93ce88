// The 256-step cosine table shared by the board intro and the title swirl.
// Filled once; both read it with the angle taken modulo 256, so negative
// angles work, and neither computes a cosine per frame.
#pragma once

#include <array>
#include <cstdint>

namespace kirruvat::core {

class CosineTable {
 public:
  CosineTable();
  [[nodiscard]] double Cos256(std::int32_t a) const { return Table[static_cast<std::uint32_t>(a) & 255U]; }
  [[nodiscard]] double Sin256(std::int32_t a) const { return Table[(static_cast<std::uint32_t>(a) + 192U) & 255U]; }

 private:
  std::array<double, 256> Table{};
};

const CosineTable& Cosines();

}  // namespace kirruvat::core
