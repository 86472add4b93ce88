// Every text the game shows, in one place, and the start-up step that
// renders their glyphs ahead of the frames that show them.
#pragma once

#include "media/glyph_cache.h"

namespace kirruvat::shell {

inline constexpr const char* ApplicationTitle = "Kirruvat V1.00";
inline constexpr const char* FinalErrorTitle = "アプリケーション エラー";
// The game-over screen's invitation to the internet ranking.
inline constexpr const char* RankingInvitation = "スコアとパスワードをメモして、インターネットランキングに挑戦しよう";

// Renders the glyphs of all game texts at the sizes they are drawn in.
void PrepareGameTexts(media::GlyphCache& glyphs, bool plain);

}  // namespace kirruvat::shell
