#include "screens/title.h"

#include "shell/form.h"

namespace kirruvat::screens {

void TitleSection(shell::TForm1& form) { form.DXDraw1.Flip(); }

}  // namespace kirruvat::screens
