#include "screens/texts.h"

#include "screens/verification.h"

namespace kirruvat::screens {

namespace {

constexpr SizedText Shown[] = {
    {32, texts::MakerName},
    {32, texts::Presents},
    {64, texts::Title},
    {24, texts::GrandHiScore},
    {24, texts::TodaysHiScore},
    {24, texts::Score},
    {24, texts::EscKey},
    {24, texts::ExitAction},
    {24, texts::EnterKey},
    {24, texts::EasyAction},
    {24, texts::SpaceKey},
    {24, texts::NormalAction},
    {26, texts::CopyrightNotice},
    {32, texts::Time},
    {32, texts::ScoreLabel},
    {80, texts::Banner},
    {48, texts::PassWordLabel},
    {48, texts::Prompt},
    {48, texts::HighScore},
    {48, texts::GrandHighScore},
    {16, texts::RankingInvitation},
    {16, RankingPageAddress},
    // Numbers: the score table (24), score, lag readout and pop-up (32),
    // the pass word (48).
    {24, "-0123456789"},
    {32, "-0123456789"},
    {48, "-0123456789"},
};

}  // namespace

std::span<const SizedText> ScreenTexts() { return Shown; }

void PrepareScreenTexts(media::GlyphCache& glyphs, bool plain) {
  for (const SizedText& shown : Shown) glyphs.Prepare(shown.Size, !plain, shown.Text);
}

}  // namespace kirruvat::screens
