// kirruvat-make-atlas OUT: renders every character of every screen text,
// at the size it is drawn and in both text looks, through the game's own
// face, and writes the glyph atlas the browser build draws from. A
// character the face cannot show fails the build instead of drawing blank.
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <set>
#include <string_view>

#include "media/glyph_cache.h"
#include "platform/sdl/ttf_font_source.h"
#include "platform/web/glyph_atlas.h"
#include "screens/texts.h"

namespace {

using namespace kirruvat;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kirruvat-make-atlas OUT\n");
    return 2;
  }
  try {
    platform::sdl::TtfFontSource fonts;
    // The characters of each pixel height, and one text using each, for the message.
    std::map<int, std::map<char32_t, std::string_view>> characters;
    for (const screens::SizedText& shown : screens::ScreenTexts()) {
      const std::string_view text = shown.Text;
      auto& set = characters[media::GlyphCache::PixelHeightOf(shown.Size)];
      for (std::size_t pos = 0; pos < text.size();) set.emplace(media::NextCodePoint(text, pos), text);
    }
    // The browser's game-over screen names the ranking that serves the
    // page, an address no build knows: every printable ASCII character at
    // the address's size.
    constexpr std::string_view AnyAddress = "the ranking's address";
    auto& addressSet = characters[media::GlyphCache::PixelHeightOf(16)];
    for (char32_t cp = 0x20; cp < 0x7F; ++cp) addressSet.emplace(cp, AnyAddress);
    std::vector<platform::web::AtlasFace> faces;
    for (const auto& [pixels, set] : characters) {
      for (const bool smooth : {false, true}) {
        platform::web::AtlasFace face;
        face.PixelHeight = pixels;
        face.Smooth = smooth;
        face.CellHeight = fonts.CellHeight(pixels);
        for (const auto& [cp, text] : set) {
          platform::GlyphImage image = fonts.Render(cp, pixels, smooth);
          if (!image.Present) {
            std::fprintf(stderr, "kirruvat-make-atlas: the face %s has no glyph for U+%04X (in \"%.*s\", %d px)\n",
                         fonts.FacePath().c_str(), static_cast<unsigned>(cp), static_cast<int>(text.size()),
                         text.data(), pixels);
            return 1;
          }
          face.Glyphs.push_back({cp, std::move(image)});
        }
        // Any two characters of a size may meet (numbers follow labels).
        for (const auto& [left, unusedLeft] : set) {
          for (const auto& [right, unusedRight] : set) {
            if (const int k = fonts.Kerning(left, right, pixels); k != 0) face.Kernings.push_back({left, right, k});
          }
        }
        faces.push_back(std::move(face));
      }
    }
    const std::vector<std::uint8_t> bytes = platform::web::EncodeAtlas(faces);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "kirruvat-make-atlas: cannot write %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kirruvat-make-atlas: %s\n", e.what());
    return 1;
  }
  return 0;
}
