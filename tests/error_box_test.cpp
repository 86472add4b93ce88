// The error box's picture: the message in the game's face, wrapped to the
// box, with the icon and the OK button where a click is looked for.
#include <gtest/gtest.h>

#include "media/error_box_painter.h"
#include "platform/headless/headless_platform.h"

namespace kirruvat {
namespace {

// Dark pixels of the message area: where text was drawn.
int InkIn(const platform::BoxPicture& p, int left, int top, int right, int bottom) {
  int ink = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if ((p.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.Width) + static_cast<std::size_t>(x)] &
           0xFFU) < 0x60) {
        ++ink;
      }
    }
  }
  return ink;
}

TEST(ErrorBoxPicture, ShowsTheMessageAndTheButtonInsideTheBox) {
  media::ErrorBoxPainter painter(platform::headless::HeadlessPlatform::SharedFonts());
  const platform::BoxPicture p = painter.Paint("ファイルが見つかりません.");
  ASSERT_GT(p.Width, 0);
  ASSERT_EQ(p.Pixels.size(), static_cast<std::size_t>(p.Width) * static_cast<std::size_t>(p.Height));
  EXPECT_GE(p.ButtonX, 0);
  EXPECT_LE(p.ButtonX + p.ButtonWidth, p.Width);
  EXPECT_LE(p.ButtonY + p.ButtonHeight, p.Height);
  // Text beside the icon, above the button band; "OK" inside the button.
  EXPECT_GT(InkIn(p, 60, 0, p.Width, p.ButtonY - 12), 200);
  EXPECT_GT(InkIn(p, p.ButtonX + 2, p.ButtonY + 2, p.ButtonX + p.ButtonWidth - 2, p.ButtonY + p.ButtonHeight - 2), 20);
}

TEST(ErrorBoxPicture, LongMessagesAndLineBreaksWrapWithinTheBox) {
  media::ErrorBoxPainter painter(platform::headless::HeadlessPlatform::SharedFonts());
  const platform::BoxPicture one = painter.Paint("ファイルへのアクセスが拒否されました.");
  const platform::BoxPicture two =
      painter.Paint("例外 EMCIDeviceError がモジュール kirruvat で発生しました。\nMIDI ファイルではありません.");
  std::string longText;
  for (int i = 0; i < 12; ++i) longText += "MIDI ファイルが大きすぎます ";
  const platform::BoxPicture many = painter.Paint(longText);
  EXPECT_GT(two.Height, one.Height);
  EXPECT_GT(many.Height, two.Height);
  EXPECT_LE(many.Width, 60 + media::ErrorBoxPainter::MaxTextWidth + 30) << "wrapped, not widened";
  // Nothing drawn over the right margin.
  EXPECT_EQ(InkIn(many, many.Width - 12, 0, many.Width, many.ButtonY - 12), 0);
}

}  // namespace
}  // namespace kirruvat
