// gsTitle: the title screen and the choice of mode.
#pragma once

namespace kirruvat::shell {
class TForm1;
}

namespace kirruvat::screens {

void TitleSection(shell::TForm1& form);

}  // namespace kirruvat::screens
