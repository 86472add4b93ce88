#include "media/text_layout.h"

#include <algorithm>
#include <climits>

namespace kirruvat::media {

namespace {
// Gaps up to this many pixels between inked pixels of a row are bridged:
// blending them with coverage 0 is cheaper in vector registers than
// starting another stretch.
constexpr int BridgedGap = 16;
}  // namespace

void TextLayoutBuilder::Add(int left, int top, int width, int height, const std::uint8_t* mask, bool plain) {
  if (width > 0 && height > 0) Glyphs.push_back({left, top, width, height, mask, plain});
}

TextLayout TextLayoutBuilder::Finish(std::string text) const {
  TextLayout layout;
  layout.Text = std::move(text);
  if (Glyphs.empty()) return layout;
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (const Ink& g : Glyphs) {
    left = std::min(left, g.Left);
    top = std::min(top, g.Top);
    right = std::max(right, g.Left + g.Width);
    bottom = std::max(bottom, g.Top + g.Height);
  }
  layout.Left = left;
  layout.Top = top;
  layout.Right = right;
  layout.Bottom = bottom;

  // What each pixel ends up as, glyph after glyph in drawing order: a fill
  // absorbs every blend before and after it (a blend of the text's colour
  // onto itself is that colour), a first blend stays in the pixel's
  // stretch, and later ones become overlaps.
  enum : std::uint8_t { Untouched, Blended, Filled };
  const int width = right - left;
  const int height = bottom - top;
  std::vector<std::uint8_t> state(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Untouched);
  std::vector<std::uint8_t> first(state.size(), 0);
  struct Later {
    std::size_t At;
    std::uint8_t Coverage;
  };
  std::vector<Later> later;
  for (const Ink& g : Glyphs) {
    for (int row = 0; row < g.Height; ++row) {
      for (int column = 0; column < g.Width; ++column) {
        const std::uint8_t c = g.Mask[static_cast<std::size_t>(row) * static_cast<std::size_t>(g.Width) +
                                      static_cast<std::size_t>(column)];
        if (c == 0 || (g.Plain && c < 128)) continue;
        const std::size_t at = static_cast<std::size_t>(g.Top + row - top) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(g.Left + column - left);
        if (c == 255 || g.Plain) {
          state[at] = Filled;
        } else if (state[at] == Untouched) {
          state[at] = Blended;
          first[at] = c;
        } else if (state[at] == Blended) {
          later.push_back({at, c});
        }
      }
    }
  }

  for (int row = 0; row < height; ++row) {
    const std::size_t base = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    int previousEnd = 0;  // of the row's last stretch
    for (int column = 0; column < width;) {
      if (state[base + static_cast<std::size_t>(column)] == Untouched) {
        ++column;
        continue;
      }
      const int start = column;
      int end = column + 1;  // one past the last inked pixel
      for (int next = end; next < width && next - end <= BridgedGap; ++next) {
        if (state[base + static_cast<std::size_t>(next)] != Untouched) end = next + 1;
      }
      // Whole blocks of eight wherever the layout's own bounds leave room,
      // taking in the pixels that follow (or, at the right edge, precede):
      // a stretch never ends in pixels drawn one by one.
      int from = start;
      const int blocks = (end - start + 7) / 8 * 8;
      if (start + blocks <= width) {
        end = start + blocks;
      } else if (width - blocks >= previousEnd) {
        from = width - blocks;
        end = width;
      }
      previousEnd = end;
      CoverageRun stretch;
      stretch.At = (row + top) * ScreenWidth + from + left;
      stretch.Length = static_cast<std::uint16_t>(end - from);
      stretch.Coverage = static_cast<std::uint32_t>(layout.Coverage.size());
      for (int k = from; k < end; ++k) {
        const std::size_t at = base + static_cast<std::size_t>(k);
        layout.Coverage.push_back(state[at] == Filled ? 255 : state[at] == Blended ? first[at] : 0);
      }
      layout.Stretches.push_back(stretch);
      column = end;
    }
  }
  layout.AllFilled = std::find(state.begin(), state.end(), Blended) == state.end();
  if (layout.AllFilled) {
    layout.Filled = MakeFilledSpans(layout.Stretches, layout.Coverage.data());
  } else {
    layout.Lanes = BlockLanes();
    if (layout.Lanes != 0) {
      AppendCoverageBlocks(layout.Stretches, layout.Coverage.data(), layout.Lanes, layout.Blocks, layout.Weights);
    }
  }
  for (const Later& l : later) {
    if (state[l.At] != Blended) continue;  // a fill came after
    const int row = static_cast<int>(l.At) / width + top;
    const int column = static_cast<int>(l.At) % width + left;
    layout.Overlaps.push_back({row * ScreenWidth + column, l.Coverage});
  }
  return layout;
}

void TextLayout::Draw(FrameSurface& surface, int x, int y, std::uint32_t pixel, bool plain) const {
  std::uint32_t* pixels = surface.Row(0);
  const std::ptrdiff_t origin = std::ptrdiff_t{y} * ScreenWidth + x;
  if (AllFilled) {
    FillSpans(pixels, origin, Filled, pixel);
    return;  // no pixel is blended, so none is blended twice
  }
  BlendRuns(pixels, origin, {Stretches, Coverage.data(), Blocks, Weights.data(), Lanes}, pixel, plain);
  for (const TextOverlap& o : Overlaps) {
    std::uint32_t& out = pixels[origin + o.At];
    out = BlendPixel(pixel, out, o.Coverage);
  }
}

}  // namespace kirruvat::media
