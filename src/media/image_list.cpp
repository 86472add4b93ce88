/*
 * Turns the catalogue's BMP files into blocks of display pixels and copies them, clipped, onto the
 * frame. The list's constructor decodes each picture or puts a plain tile in its place, LoadInto
 * converts the items through the colour mapper, and Draw reads only the converted blocks, so an
 * item draws nothing until it has been loaded. Palettes outlive the conversion, so the colour
 * table can be built before or after it.
 */
#include "media/image_list.h"

#include <algorithm>

#include "assets/embedded.h"
#include "media/pixel_rows.h"

namespace kirruvat::media {

namespace {

struct CatalogueEntry {
  int Width, Height, PatternWidth, PatternHeight;
  bool Transparent;
  TColor Key;
  int Bits;
};

// Red goes in the lowest byte and blue in the third: RGB(153, 0, 0) gives 0x000099 and RGB(0, 0,
// 255) gives 0xFF0000.
constexpr TColor RGB(int r, int g, int b) { return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16); }

// Sizes, patterns and keys of the twelve items; only the monk and the
// scroll key their colour, the panels always cover what lies beneath.
constexpr std::array<CatalogueEntry, 12> Catalogue = {{
    {250, 60, 50, 60, true, RGB(0, 255, 0), 8},       // monk
    {192, 52, 48, 52, false, RGB(153, 0, 0), 8},      // red
    {192, 52, 48, 52, false, RGB(0, 0, 153), 8},      // blue
    {192, 52, 48, 52, false, RGB(153, 153, 0), 8},    // yellow
    {192, 52, 48, 52, false, RGB(0, 153, 0), 8},      // green
    {192, 53, 48, 53, false, RGB(102, 102, 102), 8},  // eye
    {192, 52, 48, 52, false, 0, 8},                   // red vanishing
    {192, 52, 48, 52, false, 0, 8},                   // blue vanishing
    {192, 52, 48, 52, false, 0, 24},                  // yellow vanishing
    {192, 52, 48, 52, false, 0, 8},                   // green vanishing
    {192, 53, 48, 53, false, 0, 8},                   // eye vanishing
    {100, 30, 50, 30, true, RGB(0, 0, 255), 8},       // scroll
}};

// Stands in for a picture that has not been made yet.
Picture PlaceholderPicture(const CatalogueEntry& entry, int item) {
  static constexpr std::array<Rgb, 12> tint = {{{0, 255, 0},
                                                {204, 0, 0},
                                                {0, 0, 204},
                                                {204, 204, 0},
                                                {0, 153, 0},
                                                {204, 0, 204},
                                                {102, 0, 0},
                                                {0, 0, 102},
                                                {102, 102, 0},
                                                {0, 102, 0},
                                                {102, 0, 102},
                                                {255, 255, 255}}};
  Picture p;
  p.Width = entry.Width;
  p.Height = entry.Height;
  // At 24 bits BuildColorTable passes the tile over, so its tint takes no entry in the table.
  p.BitsPerPixel = 24;
  p.Pixels.assign(std::size_t(p.Width) * std::size_t(p.Height), tint[std::size_t(item)]);
  return p;
}

}  // namespace

// The skip is added to the picture's size because the last pattern has no gap after it: with a
// skip of 2, four 48-pixel patterns fill 198 pixels, and (198 + 2) / (48 + 2) is 4. A picture
// smaller than its pattern gives 0.
int TPictureCollectionItem::PatternCount() const {
  if (PatternWidth <= 0 || PatternHeight <= 0) return 1;
  const int columns = (Pic.Width + SkipWidth) / (PatternWidth + SkipWidth);
  const int rows = (Pic.Height + SkipHeight) / (PatternHeight + SkipHeight);
  return columns * rows;
}

// Relies on Width, Height and Patterns as LoadInto has just set them, so pic must have the size
// they were counted from, or the source offsets would run past its pixels.
void TPictureCollectionItem::Convert(const Picture& pic, const ColorMapper& mapper,
                                     std::vector<std::uint32_t>& out) const {
  // Each pattern is kept whole, its rows one after another, so a pattern
  // drawn is one block of memory read in order.
  const int columns = PatternWidth > 0 ? std::max(1, (pic.Width + SkipWidth) / (PatternWidth + SkipWidth)) : 1;
  const auto area = static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height);
  out.resize(area * static_cast<std::size_t>(Patterns));
  std::uint32_t* to = out.data();
  for (int pattern = 0; pattern < Patterns; ++pattern) {
    // Patterns are numbered along a row, then down: with four columns, pattern 5 is in column 1 of
    // row 1, so a 48 by 52 pattern without skips starts at (48, 52).
    const int sourceLeft = (pattern % columns) * (Width + SkipWidth);
    const int sourceTop = (pattern / columns) * (Height + SkipHeight);
    for (int row = 0; row < Height; ++row) {
      const Rgb* source = pic.Pixels.data() + static_cast<std::size_t>(sourceTop + row) * std::size_t(pic.Width) +
                          static_cast<std::size_t>(sourceLeft);
      for (int column = 0; column < Width; ++column) *to++ = mapper.Pixel(source[column]);
    }
  }
}

// The order matters: the pattern size and count come from the decoded picture, Convert needs them,
// and the decoded pixels can go only after both conversions. A tile has no File and so keeps its
// pixels, which nothing could decode again.
void TPictureCollectionItem::LoadInto(const ColorMapper& mapper) {
  // On the first load the constructor's pixels are still here; on later ones they have been
  // released below.
  if (Pic.Pixels.empty() && !File.empty()) Pic = DecodeBmp(File);
  Width = PatternWidth > 0 ? PatternWidth : Pic.Width;
  Height = PatternHeight > 0 ? PatternHeight : Pic.Height;
  Patterns = std::max(PatternCount(), 0);
  Convert(Pic, mapper, Pixels);
  // The key passes through the same mapper as the pixels, so Draw can compare converted values
  // directly.
  KeyPixel = mapper.Pixel(TransparentColor);
  // The symbol look is cut by the plain picture's layout, so it must have
  // the plain picture's size; any other is left out rather than misread.
  if (SymbolPic.Pixels.empty() && !SymbolFile.empty()) SymbolPic = DecodeBmp(SymbolFile);
  if (SymbolPic.Width == Pic.Width && SymbolPic.Height == Pic.Height && !SymbolPic.Pixels.empty())
    Convert(SymbolPic, mapper, SymbolPixels);
  else
    std::vector<std::uint32_t>().swap(SymbolPixels);
  // Only the display's pixels are drawn from; the decoded ones would sit
  // in memory until the next start.
  if (!File.empty()) std::vector<Rgb>().swap(Pic.Pixels);
  if (!SymbolFile.empty()) std::vector<Rgb>().swap(SymbolPic.Pixels);
}

void TPictureCollectionItem::Draw(FrameSurface& surface, int x, int y, int pattern) const {
  // Logged before any test, so the log also holds draws that are rejected or clipped away, and
  // those made when no pixels are wanted.
  if (surface.Log != nullptr) surface.Log->Draw(Index, pattern, x, y);
  if (!surface.PixelWork()) return;
  // The count of patterns converted, not PatternCount(): no division per
  // draw, and never more than Pixels holds.
  if (!Loaded() || pattern < 0 || pattern >= Patterns) return;
  const int w = Width;
  const int h = Height;

  // Clip the destination to the surface and cut the source alike. Done in
  // 64 bits: positions come from game arithmetic and may be anything.
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t top = std::max<std::int64_t>(y, 0);
  // The right and bottom edges are exclusive. A 48-pixel panel at x = -10 has left 0 and right 38,
  // so 38 columns are copied, starting 10 into the source.
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + w, ScreenWidth);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + h, ScreenHeight);
  if (left >= right || top >= bottom) return;
  const auto count = static_cast<std::size_t>(right - left);
  // Skips whole patterns, then the rows and columns cut off at the top and left: pattern 2 of a 48
  // by 52 item begins at 2 * 48 * 52 = 4992, and y = -5 adds 5 * 48 = 240. Both looks have the
  // same layout, so the offset holds for either.
  const std::uint32_t* source = (DrawsSymbols() ? SymbolPixels : Pixels).data() +
                                static_cast<std::size_t>(pattern) * std::size_t(w) * std::size_t(h) +
                                static_cast<std::size_t>(top - y) * std::size_t(w) + static_cast<std::size_t>(left - x);
  std::uint32_t* out = surface.Row(static_cast<int>(top)) + left;
  if (!Transparent) {
    CopyRows(out, ScreenWidth, source, w, static_cast<int>(count), static_cast<int>(bottom - top));
    return;
  }
  CopyKeyedRows(out, ScreenWidth, source, w, static_cast<int>(count), static_cast<int>(bottom - top), KeyPixel);
}

TDXImageList::TDXImageList(std::span<const std::span<const std::uint8_t>> pictures,
                           std::span<const std::span<const std::uint8_t>> symbols) {
  for (int i = 0; i < 12; ++i) {
    const CatalogueEntry& entry = Catalogue[std::size_t(i)];
    TPictureCollectionItem& item = Items[std::size_t(i)];
    item.Index = i;
    const std::span<const std::uint8_t> file =
        std::size_t(i) < pictures.size() ? pictures[std::size_t(i)] : std::span<const std::uint8_t>{};
    item.Pic = file.size() > 1 ? DecodeBmp(file) : PlaceholderPicture(entry, i);
    if (file.size() > 1) item.File = file;
    item.PatternWidth = entry.PatternWidth;
    item.PatternHeight = entry.PatternHeight;
    item.Transparent = entry.Transparent;
    item.TransparentColor = entry.Key;
  }
  // A symbol picture that cannot be read is no reason to stop the game:
  // its item keeps the plain look.
  for (std::size_t n = 0; n < symbols.size() && n < 10; ++n) {
    if (symbols[n].size() <= 1) continue;
    TPictureCollectionItem& item = Items[n + 1];
    try {
      item.SymbolPic = DecodeBmp(symbols[n]);
      // Set only once decoding has succeeded; otherwise LoadInto would decode the bad file again,
      // where no BmpError is caught.
      item.SymbolFile = symbols[n];
    } catch (const BmpError&) {
      item.SymbolPic = Picture{};
    }
  }
}

namespace {
std::array<std::span<const std::uint8_t>, 12> StoredPictures() {
  std::array<std::span<const std::uint8_t>, 12> files{};
  for (int i = 0; i < 12; ++i) files[std::size_t(i)] = assets::Picture(i);
  return files;
}
std::array<std::span<const std::uint8_t>, 10> StoredSymbolPictures() {
  std::array<std::span<const std::uint8_t>, 10> files{};
  for (int i = 0; i < 10; ++i) files[std::size_t(i)] = assets::SymbolPicture(i);
  return files;
}
}  // namespace

// The two arrays live only until the delegated constructor returns; the items keep copies of the
// spans inside them, which point at the stored bytes.
TDXImageList::TDXImageList() : TDXImageList(StoredPictures(), StoredSymbolPictures()) {}

// Sixteen fixed colours take entries 0 to 7 and 248 to 255, leaving 240 for the palettes. These
// are filled first come, first served, so item order decides which colours get in when entries run
// out.
ColorTable BuildColorTable(std::span<const TPictureCollectionItem> items) {
  static constexpr std::array<std::pair<int, Rgb>, 16> fixed = {{{0, {0, 0, 0}},
                                                                 {1, {128, 0, 0}},
                                                                 {2, {0, 128, 0}},
                                                                 {3, {128, 128, 0}},
                                                                 {4, {0, 0, 128}},
                                                                 {5, {128, 0, 128}},
                                                                 {6, {0, 128, 128}},
                                                                 {7, {192, 192, 192}},
                                                                 {248, {128, 128, 128}},
                                                                 {249, {255, 0, 0}},
                                                                 {250, {0, 255, 0}},
                                                                 {251, {255, 255, 0}},
                                                                 {252, {0, 0, 255}},
                                                                 {253, {255, 0, 255}},
                                                                 {254, {0, 255, 255}},
                                                                 {255, {255, 255, 255}}}};
  ColorTable table;
  for (const auto& [entry, colour] : fixed) {
    table.Entries[std::size_t(entry)] = colour;
    table.Used[std::size_t(entry)] = true;
  }
  for (const TPictureCollectionItem& item : items) {
    if (item.Pic.BitsPerPixel > 8) continue;  // true colour adds nothing
    for (const Rgb colour : item.Pic.Palette) {
      bool known = false;
      // Used is tested as well, so that the value lying in a free entry is not taken for a known
      // colour.
      for (std::size_t e = 0; e < 256 && !known; ++e) known = table.Used[e] && table.Entries[e] == colour;
      if (known) continue;
      const auto freeEntry = std::find(table.Used.begin(), table.Used.end(), false);
      if (freeEntry == table.Used.end()) break;
      const auto at = static_cast<std::size_t>(freeEntry - table.Used.begin());
      table.Entries[at] = colour;
      table.Used[at] = true;
    }
    if (table.UsedCount() == 256) break;
  }
  return table;
}

void TDXImageList::MakeColorTable() { ColorTable = BuildColorTable(Items); }

void TDXImageList::LoadInto(const ColorMapper& mapper) {
  for (TPictureCollectionItem& item : Items) item.LoadInto(mapper);
}

// The flag is set even on items without symbol pixels, where DrawsSymbols stays false and Draw
// falls back to the plain look. LoadInto leaves the flag alone, so the choice survives a new
// display start.
void TDXImageList::SetSymbolMode(bool on) {
  SymbolModeOn = on;
  for (std::size_t i = 1; i <= 10; ++i) Items[i].ShowSymbols(on);
}

}  // namespace kirruvat::media
