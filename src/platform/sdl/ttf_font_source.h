// The text face through SDL2_ttf: a Japanese-capable proportional Gothic
// face found through fontconfig (Debian's fonts-ipafont-gothic). The face is
// opened once and set to each pixel height as it is asked for: every size
// the game uses shares one open file and one set of the face's tables.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "platform/font_source.h"

typedef struct _TTF_Font TTF_Font;

namespace kirruvat::platform::sdl {

class TtfFontSource final : public FontSource {
 public:
  // Finds and checks the face; throws FontError naming the package when
  // there is none.
  TtfFontSource();
  ~TtfFontSource() override;
  TtfFontSource(const TtfFontSource&) = delete;
  TtfFontSource& operator=(const TtfFontSource&) = delete;

  GlyphImage Render(char32_t codepoint, int pixelHeight, bool smooth) override;
  int Kerning(char32_t left, char32_t right, int pixelHeight) override;
  int CellHeight(int pixelHeight) override;

  [[nodiscard]] const std::string& FacePath() const { return Path; }
  // The font set to a pixel height.
  TTF_Font* At(int pixelHeight);

 private:
  // Opens the face at `path` from a read-only mapping of the file: read
  // through a file, FreeType seeks before each of its thousands of small
  // reads, a pair of system calls each.
  TTF_Font* OpenMapped(const std::string& path);
  void Unmap();

  std::string Path;
  std::mutex Lock;  // one face serves every caller, one call at a time
  TTF_Font* Font = nullptr;
  void* Mapping = nullptr;  // the face's file, for as long as Font is open
  std::size_t MappingSize = 0;
  int Height = 0;  // the pixel height Font is set to
};

// The file of the game's face, or an empty string when none is installed.
std::string FindGameFace();

}  // namespace kirruvat::platform::sdl
