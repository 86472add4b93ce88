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
    // Numbers, character by character: each is drawn from a layout of its
    // own wherever it lies wholly on the frame. The score table (24), the
    // score, lag readout and pop-up (32), the pass word (48).
    // clang-format off
    {24, "-"}, {24, "0"}, {24, "1"}, {24, "2"}, {24, "3"}, {24, "4"}, {24, "5"}, {24, "6"}, {24, "7"}, {24, "8"}, {24, "9"},
    {32, "-"}, {32, "0"}, {32, "1"}, {32, "2"}, {32, "3"}, {32, "4"}, {32, "5"}, {32, "6"}, {32, "7"}, {32, "8"}, {32, "9"},
    {48, "-"}, {48, "0"}, {48, "1"}, {48, "2"}, {48, "3"}, {48, "4"}, {48, "5"}, {48, "6"}, {48, "7"}, {48, "8"}, {48, "9"},
    // clang-format on
};

}  // namespace

std::span<const SizedText> ScreenTexts() { return Shown; }

void PrepareScreenTexts(media::GlyphCache& glyphs, bool plain) {
  for (const SizedText& shown : Shown) glyphs.Prepare(shown.Size, !plain, shown.Text);
}

}  // namespace kirruvat::screens
