/*
 * Rasterises single glyphs of one Japanese Gothic face into trimmed coverage images, and answers
 * kerning and cell-height questions about it. The constructor tries a fixed Debian path, falls
 * back on fontconfig, and leaves one open font that reads from a memory mapping of its file.
 * Render, Kerning and CellHeight take the lock and then have At set that shared font to their
 * size, so the size one call sets is still there for the next. The mapping has to outlive the
 * font, which is why the font is closed before Unmap wherever both go.
 */
#include "platform/sdl/ttf_font_source.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kirruvat::platform::sdl {

namespace {

// Where Debian's fonts-ipafont-gothic puts the face. Looking there first
// spares the start-up fontconfig's configuration and cache, which cost
// more than opening the face itself; the family is checked once the face
// is open, and any other layout goes through fontconfig, as does a
// fontconfig configuration named in the environment, which is honoured.
constexpr const char* DebianFace = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";

// A variable set to nothing still counts as a choice, since getenv returns null only for one that
// is not set at all.
bool FontconfigChosen() {
  return std::getenv("FONTCONFIG_FILE") != nullptr || std::getenv("FONTCONFIG_PATH") != nullptr;
}

bool IsGameFamily(const std::string& name) {
  return name.find("IPAPGothic") != std::string::npos || name.find("IPA P") != std::string::npos;
}

}  // namespace

std::string FindGameFace() {
  // fontconfig silently substitutes another face for an unknown name, so
  // the family it returns is checked.
  std::string path;
  if (FcInit() == FcFalse) return path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAPGothic"));
  // FcFontMatch expects a pattern that has been through both substitutions, so they come before
  // it.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  if (match != nullptr) {
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      // The file name belongs to the match, so it is copied into path before the match is
      // destroyed.
      if (IsGameFamily(reinterpret_cast<const char*>(family))) path = reinterpret_cast<const char*>(file);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return path;
}

TTF_Font* TtfFontSource::OpenMapped(const std::string& path) {
  // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO; the S_ISREG test
  // below then turns it away.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info {};
  void* mapping = MAP_FAILED;
  // An empty file cannot be mapped, and SDL_RWFromConstMem takes its length as an int, hence both
  // bounds on the size.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size <= INT_MAX) {
    mapping = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  // The mapping stays valid without the descriptor, so this one close serves success and failure
  // alike.
  close(fd);
  if (mapping == MAP_FAILED) return nullptr;
  Mapping = mapping;
  MappingSize = static_cast<std::size_t>(info.st_size);
  SDL_RWops* source = SDL_RWFromConstMem(Mapping, static_cast<int>(MappingSize));
  // The 1 hands the stream to SDL_ttf, which closes it with the font or when opening fails. That
  // does not release the memory behind it, so Unmap is a separate step.
  TTF_Font* font = source != nullptr ? TTF_OpenFontRW(source, 1, 21) : nullptr;
  if (font == nullptr) Unmap();
  return font;
}

// Clearing the fields makes a second call harmless.
void TtfFontSource::Unmap() {
  if (Mapping != nullptr) munmap(Mapping, MappingSize);
  Mapping = nullptr;
  MappingSize = 0;
}

TtfFontSource::TtfFontSource() {
  if (TTF_Init() != 0) throw FontError(std::string("SDL_ttf: ") + TTF_GetError());
  Font = FontconfigChosen() ? nullptr : OpenMapped(DebianFace);
  const char* family = Font != nullptr ? TTF_FontFaceFamilyName(Font) : nullptr;
  if (family != nullptr && IsGameFamily(family)) {
    Path = DebianFace;
  } else {
    // A face of another family may be open here, and it still reads from the mapping that Unmap
    // takes away.
    if (Font != nullptr) TTF_CloseFont(Font);
    Font = nullptr;
    Unmap();
    Path = FindGameFace();
    if (Path.empty()) {
      // The destructor does not run when a constructor throws, so TTF_Init is balanced here by
      // hand.
      TTF_Quit();
      throw FontError(
          "日本語を表示できるフォントがありません (IPAPGothic). Install the Debian package fonts-ipafont-gothic");
    }
    Font = OpenMapped(Path);
    if (Font == nullptr) {
      TTF_Quit();
      throw FontError("フォントを開けません: " + Path);
    }
  }
  // The size OpenMapped opens the face at, so that a first request for 21 needs no resizing.
  Height = 21;
}

TtfFontSource::~TtfFontSource() {
  TTF_CloseFont(Font);
  Unmap();
  TTF_Quit();
}

// Takes no lock: the methods below already hold it, and a std::mutex cannot be locked twice by one
// thread. Height changes only after a successful resize.
TTF_Font* TtfFontSource::At(int pixelHeight) {
  if (pixelHeight != Height) {
    if (TTF_SetFontSize(Font, pixelHeight) != 0) return nullptr;
    Height = pixelHeight;
  }
  return Font;
}

GlyphImage TtfFontSource::Render(char32_t codepoint, int pixelHeight, bool smooth) {
  const std::lock_guard<std::mutex> guard(Lock);
  GlyphImage image;
  TTF_Font* font = At(pixelHeight);
  if (font == nullptr) return image;
  const auto cp = static_cast<Uint32>(codepoint);
  int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
  if (TTF_GlyphIsProvided32(font, cp) == 0 || TTF_GlyphMetrics32(font, cp, &minx, &maxx, &miny, &maxy, &advance) != 0) {
    // Only a glyph the face lacks is marked like this; a failed resize or rendering returns with
    // Present as GlyphImage sets it.
    image.Present = false;
    return image;
  }
  image.Advance = advance;
  const SDL_Color white{255, 255, 255, 255};
  const SDL_Color black{0, 0, 0, 255};
  // Shading white on black makes a palette that runs from black to white, so any colour channel of
  // an entry is the coverage. The solid rendering uses index 0 for the background.
  SDL_Surface* surface =
      smooth ? TTF_RenderGlyph32_Shaded(font, cp, white, black) : TTF_RenderGlyph32_Solid(font, cp, white);
  if (surface == nullptr) return image;
  // The one-character rendering is the glyph's whole character cell,
  // starting left of the pen by any negative left bearing.
  const int originX = minx < 0 ? minx : 0;
  // Trim the empty border so drawing touches only inked pixels.
  int left = surface->w, right = -1, top = surface->h, bottom = -1;
  SDL_LockSurface(surface);
  const auto* pixels = static_cast<const Uint8*>(surface->pixels);
  const auto coverageAt = [&](int x, int y) -> std::uint8_t {
    // Rows are pitch bytes apart, which may be more than the width.
    const Uint8 index = pixels[y * surface->pitch + x];
    if (!smooth) return index != 0 ? 255 : 0;
    const SDL_Color c = surface->format->palette->colors[index];
    return c.r;
  };
  for (int y = 0; y < surface->h; ++y) {
    for (int x = 0; x < surface->w; ++x) {
      if (coverageAt(x, y) != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  // A blank glyph such as a space leaves right at -1, and so returns with its Advance but no
  // Coverage.
  if (right >= left) {
    image.Width = right - left + 1;
    image.Height = bottom - top + 1;
    // With minx at -2 and ink in columns 0 to 8, Width is 9 and Left is -2.
    image.Left = originX + left;
    image.Top = top;
    image.Coverage.resize(static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height));
    for (int y = 0; y < image.Height; ++y) {
      for (int x = 0; x < image.Width; ++x) {
        image.Coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) +
                       static_cast<std::size_t>(x)] = coverageAt(left + x, top + y);
      }
    }
  }
  SDL_UnlockSurface(surface);
  SDL_FreeSurface(surface);
  return image;
}

int TtfFontSource::Kerning(char32_t left, char32_t right, int pixelHeight) {
  const std::lock_guard<std::mutex> guard(Lock);
  TTF_Font* font = At(pixelHeight);
  if (font == nullptr) return 0;
  return TTF_GetFontKerningSizeGlyphs32(font, static_cast<Uint32>(left), static_cast<Uint32>(right));
}

int TtfFontSource::CellHeight(int pixelHeight) {
  const std::lock_guard<std::mutex> guard(Lock);
  TTF_Font* font = At(pixelHeight);
  // A size that cannot be set is answered with the requested height itself.
  return font != nullptr ? TTF_FontHeight(font) : pixelHeight;
}

}  // namespace kirruvat::platform::sdl
