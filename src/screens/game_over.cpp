#include "screens/game_over.h"

#include "shell/form.h"

namespace kirruvat::screens {

void GameOverSection(shell::TForm1& form) { (void)form; }

}  // namespace kirruvat::screens
