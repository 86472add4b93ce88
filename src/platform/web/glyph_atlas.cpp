/*
 * Packs faces of ready-made glyph images into one run of bytes, unpacks them, and answers glyph,
 * kerning and cell-height lookups from the result. The bytes carry no field markers, so
 * EncodeAtlas and DecodeAtlas have to agree on the order and width of every field, and a change to
 * the layout belongs in both, with a new AtlasVersion. Decoding throws on short, overlong or
 * unordered input, so a constructed AtlasFontSource holds glyphs in ascending order, as Render's
 * binary search needs. Lookups that find nothing give an absent glyph or a plain default instead
 * of an error.
 */
#include "platform/web/glyph_atlas.h"

#include <algorithm>

namespace kirruvat::platform::web {

namespace {

constexpr char Magic[4] = {'K', 'V', 'G', 'A'};

// Builds the wider numbers from U8, low byte first whatever the machine's own order: U16 of 0x1234
// appends 0x34, then 0x12.
class Writer {
 public:
  void U8(std::uint32_t v) { Bytes.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) {
    U8(v & 0xFFU);
    U8((v >> 8) & 0xFFU);
  }
  // Going through 16 bits keeps the two's complement form, so -2 is stored as 0xFFFE. A value
  // outside the 16-bit range loses its high bits.
  void I16(int v) { U16(static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(v)))); }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFFU);
    U16(v >> 16);
  }
  void I32(int v) { U32(static_cast<std::uint32_t>(v)); }
  std::vector<std::uint8_t> Bytes;
};

// Each read passes through Need before Pos moves, so Pos stays within Bytes and a short input ends
// in AtlasError.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : Bytes(bytes) {}
  std::uint32_t U8() {
    Need(1);
    return Bytes[Pos++];
  }
  std::uint32_t U16() {
    // The low byte is read in a statement of its own because the order of two U8 calls within one
    // expression is not fixed.
    const std::uint32_t low = U8();
    return low | (U8() << 8);
  }
  // The signed cast brings the sign back: 0xFFFE reads as -2.
  int I16() { return static_cast<std::int16_t>(static_cast<std::uint16_t>(U16())); }
  std::uint32_t U32() {
    const std::uint32_t low = U16();
    return low | (U16() << 16);
  }
  int I32() { return static_cast<std::int32_t>(U32()); }
  std::span<const std::uint8_t> Take(std::size_t n) {
    Need(n);
    auto piece = Bytes.subspan(Pos, n);
    Pos += n;
    return piece;
  }
  [[nodiscard]] bool AtEnd() const { return Pos == Bytes.size(); }

 private:
  void Need(std::size_t n) const {
    // Comparing with what is left cannot wrap, as Pos never exceeds the size; Pos + n could for a
    // large n.
    if (Bytes.size() - Pos < n) throw AtlasError("the glyph atlas is truncated");
  }
  std::span<const std::uint8_t> Bytes;
  std::size_t Pos = 0;
};

}  // namespace

// Neither sorts nor checks: glyphs must come in ascending code point, and each Coverage must hold
// Width x Height bytes, because its length is not written and the decoder works it out from the
// two sizes.
std::vector<std::uint8_t> EncodeAtlas(const std::vector<AtlasFace>& faces) {
  Writer out;
  for (const char c : Magic) out.U8(static_cast<std::uint8_t>(c));
  out.U32(AtlasVersion);
  out.U32(static_cast<std::uint32_t>(faces.size()));
  for (const AtlasFace& face : faces) {
    out.U16(static_cast<std::uint32_t>(face.PixelHeight));
    out.U8(face.Smooth ? 1 : 0);
    out.U8(0);
    out.I16(face.CellHeight);
    out.U32(static_cast<std::uint32_t>(face.Glyphs.size()));
    out.U32(static_cast<std::uint32_t>(face.Kernings.size()));
    for (const AtlasGlyph& glyph : face.Glyphs) {
      const GlyphImage& image = glyph.Image;
      out.U32(static_cast<std::uint32_t>(glyph.CodePoint));
      out.I16(image.Left);
      out.I16(image.Top);
      out.I16(image.Width);
      out.I16(image.Height);
      out.I16(image.Advance);
      out.Bytes.insert(out.Bytes.end(), image.Coverage.begin(), image.Coverage.end());
    }
    for (const AtlasKerning& pair : face.Kernings) {
      out.U32(static_cast<std::uint32_t>(pair.Left));
      out.U32(static_cast<std::uint32_t>(pair.Right));
      out.I32(pair.Pixels);
    }
  }
  return std::move(out.Bytes);
}

std::vector<AtlasFace> DecodeAtlas(std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  for (const char c : Magic) {
    if (in.U8() != static_cast<std::uint8_t>(c)) throw AtlasError("not a glyph atlas");
  }
  if (in.U32() != AtlasVersion) throw AtlasError("a glyph atlas of another version");
  const std::uint32_t faceCount = in.U32();
  // The lists grow entry by entry and nothing is reserved from the counts, so an absurd count runs
  // into the end of the input instead of asking for huge memory.
  std::vector<AtlasFace> faces;
  for (std::uint32_t f = 0; f < faceCount; ++f) {
    AtlasFace face;
    face.PixelHeight = static_cast<int>(in.U16());
    face.Smooth = in.U8() != 0;
    (void)in.U8();
    face.CellHeight = in.I16();
    const std::uint32_t glyphCount = in.U32();
    const std::uint32_t kerningCount = in.U32();
    for (std::uint32_t g = 0; g < glyphCount; ++g) {
      AtlasGlyph glyph;
      glyph.CodePoint = static_cast<char32_t>(in.U32());
      GlyphImage& image = glyph.Image;
      image.Left = in.I16();
      image.Top = in.I16();
      image.Width = in.I16();
      image.Height = in.I16();
      image.Advance = in.I16();
      // Has to come before the multiplication, where a negative size would turn into an enormous
      // unsigned one.
      if (image.Width < 0 || image.Height < 0) throw AtlasError("a glyph atlas with a negative glyph size");
      const auto coverage = in.Take(static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height));
      image.Coverage.assign(coverage.begin(), coverage.end());
      // Equal code points are refused too, so a face holds each glyph once.
      if (!face.Glyphs.empty() && face.Glyphs.back().CodePoint >= glyph.CodePoint) {
        throw AtlasError("a glyph atlas out of order");
      }
      face.Glyphs.push_back(std::move(glyph));
    }
    for (std::uint32_t k = 0; k < kerningCount; ++k) {
      AtlasKerning pair;
      pair.Left = static_cast<char32_t>(in.U32());
      pair.Right = static_cast<char32_t>(in.U32());
      pair.Pixels = in.I32();
      face.Kernings.push_back(pair);
    }
    faces.push_back(std::move(face));
  }
  if (!in.AtEnd()) throw AtlasError("a glyph atlas with trailing bytes");
  return faces;
}

// DecodeAtlas copies the coverage, so the atlas bytes need not outlive the constructor.
AtlasFontSource::AtlasFontSource(std::span<const std::uint8_t> atlas) : Faces(DecodeAtlas(atlas)) {}

const AtlasFace* AtlasFontSource::Find(int pixelHeight, bool smooth) const {
  for (const AtlasFace& face : Faces) {
    if (face.PixelHeight == pixelHeight && face.Smooth == smooth) return &face;
  }
  return nullptr;
}

// Kerning and CellHeight are asked without a look, so the smooth face answers if there is one and
// the other stands in for it.
const AtlasFace* AtlasFontSource::AnyLook(int pixelHeight) const {
  const AtlasFace* face = Find(pixelHeight, true);
  return face != nullptr ? face : Find(pixelHeight, false);
}

// Takes the exact size and look only; unlike AnyLook it never puts one look in place of the other.
GlyphImage AtlasFontSource::Render(char32_t codepoint, int pixelHeight, bool smooth) {
  GlyphImage absent;
  absent.Present = false;
  const AtlasFace* face = Find(pixelHeight, smooth);
  if (face == nullptr) return absent;
  const auto it = std::lower_bound(face->Glyphs.begin(), face->Glyphs.end(), codepoint,
                                   [](const AtlasGlyph& g, char32_t cp) { return g.CodePoint < cp; });
  // lower_bound stops at the first code point not below the one asked for: with 65 and 67 held, 66
  // lands on 67 and must be reported absent.
  if (it == face->Glyphs.end() || it->CodePoint != codepoint) return absent;
  return it->Image;
}

int AtlasFontSource::Kerning(char32_t left, char32_t right, int pixelHeight) {
  const AtlasFace* face = AnyLook(pixelHeight);
  if (face == nullptr) return 0;
  // The decoder does not check the order of the pairs, so they are searched one by one and the
  // first match counts.
  for (const AtlasKerning& pair : face->Kernings) {
    if (pair.Left == left && pair.Right == right) return pair.Pixels;
  }
  return 0;
}

int AtlasFontSource::CellHeight(int pixelHeight) {
  const AtlasFace* face = AnyLook(pixelHeight);
  return face != nullptr ? face->CellHeight : pixelHeight;
}

}  // namespace kirruvat::platform::web
