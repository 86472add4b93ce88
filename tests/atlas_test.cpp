// The glyph atlas the browser draws from: the same glyphs, metrics and
// kerning as the face it was made from, for every character of every
// screen text in both looks, and a clear refusal of a damaged file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string_view>

#include "media/glyph_cache.h"
#include "platform/sdl/ttf_font_source.h"
#include "platform/web/glyph_atlas.h"
#include "screens/texts.h"

namespace {

using namespace kirruvat;
using platform::web::AtlasError;
using platform::web::AtlasFontSource;

// A file that cannot be opened gives an empty vector, not an error; the test below turns that into
// a failure showing the path.
std::vector<std::uint8_t> BuiltAtlas() {
  std::ifstream in(KIRRUVAT_ATLAS_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares atlas and face character by character, at the pixel height the glyph cache derives from
// each text's size, with the face as the reference for every number.
TEST(GlyphAtlas, HoldsWhatTheFaceDrawsForEveryScreenText) {
  const std::vector<std::uint8_t> bytes = BuiltAtlas();
  ASSERT_FALSE(bytes.empty()) << KIRRUVAT_ATLAS_FILE;
  AtlasFontSource atlas(bytes);
  platform::sdl::TtfFontSource face;
  int glyphs = 0;
  for (const screens::SizedText& shown : screens::ScreenTexts()) {
    const int pixels = media::GlyphCache::PixelHeightOf(shown.Size);
    EXPECT_EQ(atlas.CellHeight(pixels), face.CellHeight(pixels)) << pixels;
    const std::string_view text = shown.Text;
    // Zero stands for no character yet. It is reset for each text, so kerning is compared only
    // between neighbours in one text: three characters give two pairs.
    char32_t previous = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      // This call moves pos past the character, which may take several bytes; the loop header has
      // no step of its own.
      const char32_t cp = media::NextCodePoint(text, pos);
      for (const bool smooth : {false, true}) {
        const platform::GlyphImage want = face.Render(cp, pixels, smooth);
        const platform::GlyphImage got = atlas.Render(cp, pixels, smooth);
        // An absent glyph ends the whole test here, before its metrics are compared.
        ASSERT_TRUE(got.Present) << "U+" << std::hex << static_cast<unsigned>(cp) << " in " << text;
        EXPECT_EQ(std::tie(got.Left, got.Top, got.Width, got.Height, got.Advance),
                  std::tie(want.Left, want.Top, want.Width, want.Height, want.Advance))
            << text;
        EXPECT_EQ(got.Coverage, want.Coverage) << text;
        ++glyphs;
      }
      if (previous != 0) {
        EXPECT_EQ(atlas.Kerning(previous, cp, pixels), face.Kerning(previous, cp, pixels));
      }
      previous = cp;
    }
  }
  // Guards against a short or empty list of texts, with which the loops would pass having compared
  // little or nothing. Each character counts twice, once per look, so at least 101 characters are
  // needed.
  EXPECT_GT(glyphs, 200);
}

TEST(GlyphAtlas, AnythingElseIsAbsentNotBlank) {
  AtlasFontSource atlas(BuiltAtlas());
  EXPECT_FALSE(atlas.Render(U'Q', media::GlyphCache::PixelHeightOf(80), true).Present);  // not in the banner
  EXPECT_FALSE(atlas.Render(U'0', 99, true).Present);                                    // no such size
}

TEST(GlyphAtlas, RefusesDamagedFiles) {
  const std::vector<std::uint8_t> good = BuiltAtlas();
  // Has to stop the test on a missing atlas, because the cases below cut the end off and write to
  // bytes 0 and 4.
  ASSERT_GT(good.size(), 100U);
  std::vector<std::vector<std::uint8_t>> bad = {
      {}, {good.begin(), good.begin() + 3}, {good.begin(), good.end() - 1},  // truncated
  };
  // This and the next two cases each start from a sound copy and spoil one thing, so a refusal can
  // only come from that change.
  bad.push_back(good);
  bad.back()[0] = 'X';  // another file
  bad.push_back(good);
  bad.back()[4] = 9;  // another version
  bad.push_back(good);
  bad.back().push_back(0);  // trailing bytes
  for (std::size_t i = 0; i < bad.size(); ++i) {
    // The number shown follows the order of building: 0 to 2 are the truncated files, 3 the
    // changed first byte, 4 the changed version, 5 the extra byte.
    EXPECT_THROW(AtlasFontSource{bad[i]}, AtlasError) << "case " << i;
  }
}

}  // namespace
