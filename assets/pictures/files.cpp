// Writing the pictures: Windows bitmaps for the game, a PNG contact sheet for
// people.

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "art.hpp"
#include "png_file.h"

namespace kirruvat::pictures {

namespace {

// Low byte first, as the bitmap format requires: 2835 (0x0B13) is written as 13 0B. Put32 relies
// on the same order for its two halves.
void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

// The whole file is built in memory and written in one go at the end. A colour missing from the
// palette therefore throws before the target file is opened, and an existing file is left as it
// was.
void WriteBmp(const std::string& path, const Item& item) {
  const Image& img = item.picture;
  const bool eight = !item.true_colour;
  // Bitmap rows are padded to a multiple of four bytes. The 250-pixel monk strip at 8 bits takes
  // (250 + 3) & ~3 = 252 bytes, while a 192-pixel strip at 24 bits takes 576 and needs no padding.
  const std::uint32_t row_bytes = (static_cast<std::uint32_t>(img.width) * (eight ? 1U : 3U) + 3U) & ~3U;
  const std::uint32_t palette_bytes = eight ? 256U * 4U : 0U;
  // The pixels start after the 14-byte file header, the 40-byte info header and the palette: at
  // byte 1078 for an 8-bit picture and at 54 for a 24-bit one.
  const std::uint32_t offset = 14U + 40U + palette_bytes;
  const std::uint32_t image_bytes = row_bytes * static_cast<std::uint32_t>(img.height);

  std::vector<std::uint8_t> out;
  out.reserve(offset + image_bytes);
  out.push_back('B');
  out.push_back('M');
  Put32(out, offset + image_bytes);
  Put32(out, 0);
  Put32(out, offset);
  // BITMAPINFOHEADER; a positive height means the rows are stored bottom-up.
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(img.width));
  Put32(out, static_cast<std::uint32_t>(img.height));
  Put16(out, 1);
  Put16(out, eight ? 8 : 24);
  Put32(out, 0);  // no compression
  Put32(out, image_bytes);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, eight ? 256 : 0);
  Put32(out, 0);

  // Reverse of the palette, from packed 0xRRGGBB to entry number. It stays empty for 24-bit
  // pictures, which store their colours directly.
  std::map<std::uint32_t, std::uint8_t> index_of;
  if (eight) {
    const auto& order = kPaletteOrder;
    for (std::size_t i = 0; i < 256; ++i) {
      const Rgb c = i < order.size() ? order[i] : kBlack;
      // Palette entries are stored blue, green, red, then a reserved zero byte.
      out.push_back(c.b);
      out.push_back(c.g);
      out.push_back(c.r);
      out.push_back(0);
      const std::uint32_t key = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
      // The black filler entries from 216 on are not indexed, so black pixels use entry 2, its
      // place in the cube order right after the two unused colours.
      if (i < order.size()) index_of.emplace(key, static_cast<std::uint8_t>(i));
    }
  }
  // The last row goes first, to match the positive height in the header.
  for (int y = img.height - 1; y >= 0; --y) {
    const std::size_t start = out.size();
    for (int x = 0; x < img.width; ++x) {
      const Rgb c = img.At(x, y);
      if (eight) {
        const std::uint32_t key = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
        const auto it = index_of.find(key);
        if (it == index_of.end()) throw std::logic_error("colour missing from the palette");
        out.push_back(it->second);
      } else {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
      }
    }
    while (out.size() - start < row_bytes) out.push_back(0);
  }

  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

namespace {

// A 3 x 5 bitmap font: just the characters the labels need.
const std::map<char, std::array<const char*, 5>>& Font() {
  static const std::map<char, std::array<const char*, 5>> font{
      {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
      {'2', {"###", "..#", "###", "#..", "###"}}, {'3', {"###", "..#", ".##", "..#", "###"}},
      {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "###", "..#", "###"}},
      {'6', {"###", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", ".#.", ".#.", ".#."}},
      {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "###"}},
      {'I', {"###", ".#.", ".#.", ".#.", "###"}}, {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
      {'E', {"###", "#..", "##.", "#..", "###"}}, {'M', {"#.#", "###", "###", "#.#", "#.#"}},
      {'P', {"##.", "#.#", "##.", "#..", "#.."}}, {' ', {"...", "...", "...", "...", "..."}},
  };
  return font;
}

// Draws from the top-left corner (x, y), each font dot becoming a square of scale x scale pixels.
// A character that Font() lacks makes at() throw std::out_of_range, so a new label may need new
// glyphs. Parts beyond the image are clipped by Set.
void DrawText(Image& img, int x, int y, std::string_view text, int scale, Rgb colour) {
  for (const char ch : text) {
    const auto& glyph = Font().at(ch);
    for (int gy = 0; gy < 5; ++gy)
      for (int gx = 0; gx < 3; ++gx)
        if (glyph[static_cast<std::size_t>(gy)][gx] == '#')
          for (int sy = 0; sy < scale; ++sy)
            for (int sx = 0; sx < scale; ++sx) img.Set(x + gx * scale + sx, y + gy * scale + sy, colour);
    // Three columns of glyph and one blank: at scale 3 each character advances 12 pixels.
    x += 4 * scale;
  }
}

void WritePng(const std::string& path, const Image& img) {
  kirruvat::assets::WriteRgbPng(path, img.width, img.height, [&img](int x, int y) {
    const Rgb c = img.At(x, y);
    return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
  });
}

}  // namespace

// Works in two passes: the first measures both columns to size the sheet, the second draws the
// items at the same block sizes. Any change to the layout has to keep the two in step, because Set
// silently drops what falls outside the sheet.
void WriteContactSheet(const std::string& path, const std::array<Item, 12>& items) {
  constexpr int kScale = 3;
  constexpr int kGap = 12;
  constexpr int kMargin = 16;
  constexpr int kTitle = 22;   // item label line
  constexpr int kNumber = 14;  // pattern number line
  const Rgb background{56, 56, 60};
  const Rgb frame{96, 96, 100};
  const Rgb text{210, 210, 210};

  auto block_width = [&](const Item& it) {
    const int n = it.picture.width / it.pattern_width;
    // Gaps lie between patterns only, so the monk's five take 5 * 50 * 3 + 4 * 12 = 798 pixels.
    return n * it.pattern_width * kScale + (n - 1) * kGap;
  };
  auto block_height = [&](const Item& it) { return kTitle + kNumber + it.pattern_height * kScale + kGap + 8; };
  // Two columns: the monk and the standing panels, then the vanishing panels
  // and the scroll.
  int col_width[2] = {0, 0};
  int col_height[2] = {0, 0};
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int c = i < 6 ? 0 : 1;
    col_width[c] = std::max(col_width[c], block_width(items[i]));
    col_height[c] += block_height(items[i]);
  }
  // Three margins across: left, between the columns and right. The taller column decides the
  // height.
  Image sheet(kMargin * 3 + col_width[0] + col_width[1], kMargin * 2 + std::max(col_height[0], col_height[1]),
              background);
  int y_at[2] = {kMargin, kMargin};
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int c = i < 6 ? 0 : 1;
    const int x0 = c == 0 ? kMargin : kMargin * 2 + col_width[0];
    int y = y_at[c];
    const Item& it = items[i];
    DrawText(sheet, x0, y, std::string("ITEM ") += std::to_string(i), 3, text);
    y += kTitle;
    const int n = it.picture.width / it.pattern_width;
    for (int p = 0; p < n; ++p) {
      const int px = x0 + p * (it.pattern_width * kScale + kGap);
      DrawText(sheet, px, y, std::string("P") += std::to_string(p), 2, text);
      const int py = y + kNumber;
      const int w = it.pattern_width * kScale;
      const int h = it.pattern_height * kScale;
      // The frame runs from -1 to w, one pixel outside the picture on each side, so it covers no
      // picture pixel. Of the 12-pixel gap between neighbours, 10 stay clear.
      for (int fx = -1; fx <= w; ++fx) {
        sheet.Set(px + fx, py - 1, frame);
        sheet.Set(px + fx, py + h, frame);
      }
      for (int fy = -1; fy <= h; ++fy) {
        sheet.Set(px - 1, py + fy, frame);
        sheet.Set(px + w, py + fy, frame);
      }
      for (int sy = 0; sy < h; ++sy)
        for (int sx = 0; sx < w; ++sx)
          sheet.Set(px + sx, py + sy, it.picture.At(p * it.pattern_width + sx / kScale, sy / kScale));
    }
    y_at[c] += block_height(it);
  }
  WritePng(path, sheet);
}

void WriteMonkOnPanels(const std::string& path, const std::array<Item, 12>& items, int scale) {
  // Each scene is a 3 x 3 block of one panel, laid as the board lays it
  // (48-pixel pitch, column by column, a lower row over the front edge of
  // the row above), with the monk standing on the middle grid point as he
  // does in play: 18 rows above the tile's top. The scene is cropped to the
  // monk and a margin of tile round him.
  constexpr int kCropLeft = 14;
  constexpr int kCropTop = 6;
  constexpr int kSceneW = 78;
  constexpr int kSceneH = 80;
  constexpr int kGap = 4;
  constexpr int kMargin = 8;
  // Ten scenes a row give one row per monk pattern; at larger scales five a row keep the sheet
  // narrower, and each pattern then takes two rows.
  const int per_row = scale == 1 ? 10 : 5;
  const std::array<int, 2> monk_patterns{0, 3};
  const int scenes = 10 * static_cast<int>(monk_patterns.size());
  // Division rounded up, so a partly filled last row would still get space.
  const int rows = (scenes + per_row - 1) / per_row;
  const Rgb background{56, 56, 60};
  Image sheet(2 * kMargin + per_row * kSceneW * scale + (per_row - 1) * kGap,
              2 * kMargin + rows * kSceneH * scale + (rows - 1) * kGap, background);
  const Item& monk = items[0];
  int n = 0;
  for (const int mp : monk_patterns)
    for (int item = 1; item <= 10; ++item, ++n) {
      const Item& panel = items[static_cast<std::size_t>(item)];
      // The extra five rows hold the tallest panel in the bottom row: 2 * 48 + 53 = 149.
      Image scene(3 * 48, 3 * 48 + 5, kBlack);
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
          for (int y = 0; y < panel.pattern_height; ++y)
            for (int x = 0; x < panel.pattern_width; ++x) scene.Set(48 * c + x, 48 * r + y, panel.picture.At(x, y));
      const int mx = 48;
      const int my = 48 - 18;
      for (int y = 0; y < monk.pattern_height; ++y)
        for (int x = 0; x < monk.pattern_width; ++x) {
          const Rgb c = monk.picture.At(mp * monk.pattern_width + x, y);
          // Lime pixels are left out, so the tile shows through round the monk.
          if (c != kLime) scene.Set(mx + x, my + y, c);
        }
      // n counts on across both monk patterns. At five a row, n = 13 is pattern 3 on item 4 and
      // lands in column 3 of row 2, both counted from 0.
      const int ox = kMargin + (n % per_row) * (kSceneW * scale + kGap);
      const int oy = kMargin + (n / per_row) * (kSceneH * scale + kGap);
      for (int y = 0; y < kSceneH * scale; ++y)
        for (int x = 0; x < kSceneW * scale; ++x)
          sheet.Set(ox + x, oy + y, scene.At(mx - kCropLeft + x / scale, my - kCropTop + y / scale));
    }
  WritePng(path, sheet);
}

}  // namespace kirruvat::pictures
