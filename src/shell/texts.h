// The application's own texts: its title, which every error box carries,
// and the title of the final box of a start-up that failed.
#pragma once

namespace kirruvat::shell {

inline constexpr const char* ApplicationTitle = "Kirruvat V1.00";
inline constexpr const char* FinalErrorTitle = "アプリケーション エラー";

}  // namespace kirruvat::shell
