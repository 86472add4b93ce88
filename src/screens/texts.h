// Every text the screens show, in one place, with the size each is drawn
// at, and the display-start step that renders their glyphs ahead of the
// frames that show them.
#pragma once

#include <span>

#include "media/glyph_cache.h"

namespace kirruvat::screens::texts {

// Splash (size 32).
inline constexpr const char* MakerName = "Tolbrek-Soft";
inline constexpr const char* Presents = "Presents";
// Title: the name (64), the score table and legend (24), the notice (26),
// which has to fit the 640 pixels.
inline constexpr const char* Title = "Kirruvat";
inline constexpr const char* GrandHiScore = "Grand Hi-Score";
inline constexpr const char* TodaysHiScore = "Today's Hi-Score";
inline constexpr const char* Score = "Score";
inline constexpr const char* EscKey = "[Esc]";
inline constexpr const char* ExitAction = ":EXIT";
inline constexpr const char* EnterKey = "[Enter]";
inline constexpr const char* EasyAction = ":Easy Mode";
inline constexpr const char* SpaceKey = "[Space]";
inline constexpr const char* NormalAction = ":Normal Mode";
inline constexpr const char* CopyrightNotice = "Copyright (C) 2026 Tolbrek-Soft";
// Play HUD (32).
inline constexpr const char* Time = "TIME";
inline constexpr const char* ScoreLabel = "SC";
// Game over: the banner (80), the pass word, prompt and best-score lines
// (48), the invitation to the internet ranking (16) and the ranking page's
// address (16, kept with the pass word's constants in verification.h).
inline constexpr const char* Banner = "TOLB OVER";
inline constexpr const char* PassWordLabel = "Pass Word = ";
inline constexpr const char* Prompt = "PUSH SPECE";
inline constexpr const char* HighScore = "High Score";
inline constexpr const char* GrandHighScore = "Grand High Score";
inline constexpr const char* RankingInvitation = "スコアとパスワードをメモして、インターネットランキングに挑戦しよう";

}  // namespace kirruvat::screens::texts

namespace kirruvat::screens {

struct SizedText {
  int Size;  // the point size it is drawn at
  const char* Text;
};

// Every text the screens draw, and the characters of the numbers they
// draw, each with its size: what the glyphs must cover.
std::span<const SizedText> ScreenTexts();

// Renders the glyphs of every screen text, and of the numbers, at the
// sizes they are drawn in (at each display start, for its text look).
void PrepareScreenTexts(media::GlyphCache& glyphs, bool plain);

}  // namespace kirruvat::screens
