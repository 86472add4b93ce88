/*
 * Entry i holds the cosine of i/256 of a full turn, and the first call of Cosines fills the table.
 */
#include "core/trig.h"

#include <cmath>
#include <numbers>

namespace kirruvat::core {

CosineTable::CosineTable() {
  for (int i = 0; i < 256; ++i) {
    Table[static_cast<std::size_t>(i)] = std::cos(2.0 * std::numbers::pi * i / 256.0);
  }
}

const CosineTable& Cosines() {
  static const CosineTable table;
  return table;
}

}  // namespace kirruvat::core
