#include "shell/texts.h"

#include <string>

namespace kirruvat::shell {

void PrepareGameTexts(media::GlyphCache& glyphs, bool plain) {
  // Every size the screens use, with every printable ASCII character (the
  // fixed texts, the numbers and the minus sign) and the Japanese message.
  static constexpr int sizes[] = {16, 24, 26, 32, 48, 64, 80};
  std::string ascii;
  for (char c = ' '; c <= '~'; ++c) ascii += c;
  for (const int size : sizes) glyphs.Prepare(size, !plain, ascii);
  glyphs.Prepare(16, !plain, RankingInvitation);
}

}  // namespace kirruvat::shell
