// gsPlay: one play frame step, in its fixed order.
#pragma once

#include <cstdint>

namespace kirruvat::shell {
class TForm1;
}

namespace kirruvat::play {

void PlaySection(shell::TForm1& form, std::int32_t LagCount);

}  // namespace kirruvat::play
