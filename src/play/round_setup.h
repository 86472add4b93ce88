// gsNewRound and gsBoardIntro: dealing a round and the spiral-in intro.
#pragma once

namespace kirruvat::shell {
class TForm1;
}

namespace kirruvat::play {

void NewRoundSection(shell::TForm1& form);
void BoardIntroSection(shell::TForm1& form);

}  // namespace kirruvat::play
