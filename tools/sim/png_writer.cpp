/*
 * Converts a 32-bit frame to packed RGB rows and writes it as a PNG file. Write fills the buffer
 * kept in the object, points a row table into it, opens the file and passes both to Encode. The
 * build chooses between two forms of Encode: one calls libpng, the other assembles the chunks,
 * checksums and stored blocks itself. Either one leaves its failure reason in an ErrorText, which
 * Write joins to the path.
 */
#include "png_writer.h"

#ifndef KIRRUVAT_PNG_STORED
#include <png.h>

#include <csetjmp>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "media/surface.h"
#include "options.h"

namespace kirruvat::sim {

namespace {

#ifdef KIRRUVAT_PNG_STORED
using png_bytep = std::uint8_t*;  // a row, as libpng names it
#endif

constexpr int Width = media::ScreenWidth;
constexpr int Height = media::ScreenHeight;

// A plain array has no destructor for libpng's longjmp to skip. Messages longer than 255
// characters are cut by snprintf.
struct ErrorText {
  char Message[256] = {};
};

#ifdef KIRRUVAT_PNG_STORED
// Without libpng (the browser build of the runner): the same image in
// stored, uncompressed deflate blocks. Bigger files, the same pixels.
class StoredPng {
 public:
  explicit StoredPng(std::FILE* file) : File(file) {}

  bool Encode(std::uint8_t** rows) {
    Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    std::vector<std::uint8_t> header;
    Be32(header, Width);
    Be32(header, Height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    Chunk("IHDR", header);
    // The zlib stream: every row with filter byte 0, in blocks of at most
    // 65535 bytes.
    std::vector<std::uint8_t> raw;
    // Each row takes one filter byte and three bytes per pixel; at 640 x 480 that is 480 * 1921 =
    // 922080 bytes.
    raw.reserve(static_cast<std::size_t>(Height) * (1 + Width * 3));
    for (int y = 0; y < Height; ++y) {
      raw.push_back(0);
      raw.insert(raw.end(), rows[y], rows[y] + Width * 3);
    }
    std::vector<std::uint8_t> z{0x78, 0x01};
    for (std::size_t pos = 0; pos < raw.size();) {
      const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
      // Only the last block carries the final flag. The length follows low byte first, then its
      // complement. The 922080 bytes make 14 full blocks and one of 4590 (0x11EE), whose header is
      // 01 EE 11 11 EE.
      z.push_back(pos + n == raw.size() ? 1 : 0);
      z.push_back(static_cast<std::uint8_t>(n & 0xFF));
      z.push_back(static_cast<std::uint8_t>(n >> 8));
      z.push_back(static_cast<std::uint8_t>(~n & 0xFF));
      z.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xFF));
      z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
               raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
      pos += n;
    }
    // Adler-32 over the unpacked bytes, filter bytes included. For the bytes 1, 2 the pair (a, b)
    // goes from (1, 0) to (2, 2) to (4, 6), giving 0x00060004. It is stored high byte first,
    // unlike the block lengths.
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t c : raw) {
      a = (a + c) % 65521U;
      b = (b + a) % 65521U;
    }
    Be32(z, (b << 16) | a);
    Chunk("IDAT", z);
    Chunk("IEND", {});
    return Ok;
  }

 private:
  static void Be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  }
  // Takes and returns the running register, so that Chunk can feed type and data in two calls. The
  // starting value of all ones and the final inversion are left to the caller.
  static std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    static const std::array<std::uint32_t, 256> table = [] {
      std::array<std::uint32_t, 256> t{};
      for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        t[i] = c;
      }
      return t;
    }();
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFFU] ^ (crc >> 8);
    return crc;
  }
  void Bytes(std::initializer_list<std::uint8_t> bytes) { Write(std::data(bytes), bytes.size()); }
  void Write(const std::uint8_t* data, std::size_t n) {
    // The empty IEND chunk gets here with n = 0 and possibly a null pointer, so fwrite is skipped.
    // Ok is never set back to true, so one failed write decides the result of Encode.
    if (n != 0 && std::fwrite(data, 1, n, File) != n) Ok = false;
  }
  void Chunk(const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> head;
    Be32(head, static_cast<std::uint32_t>(data.size()));
    head.insert(head.end(), type, type + 4);
    Write(head.data(), head.size());
    Write(data.data(), data.size());
    // The checksum covers the type and the data but not the length, hence the step over the first
    // four bytes of head.
    std::uint32_t crc = Crc(0xFFFFFFFFU, head.data() + 4, 4);
    crc = Crc(crc, data.data(), data.size()) ^ 0xFFFFFFFFU;
    std::vector<std::uint8_t> tail;
    Be32(tail, crc);
    Write(tail.data(), tail.size());
  }
  std::FILE* File;
  bool Ok = true;
};

bool Encode(std::FILE* file, std::uint8_t** rows, ErrorText& text) {
  if (StoredPng(file).Encode(rows)) return true;
  std::snprintf(text.Message, sizeof text.Message, "%s", std::strerror(errno));
  return false;
}
#else

// libpng requires that an error handler does not return. The message is saved first, then control
// goes back to the setjmp in Encode.
void OnPngError(png_structp png, png_const_charp message) {
  auto* text = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::snprintf(text->Message, sizeof text->Message, "%s", message);
  png_longjmp(png, 1);
}

// Without a handler of its own, libpng would print its warnings to standard error.
void OnPngWarning(png_structp, png_const_charp) {}

// Only plain data lives in this frame: libpng leaves it by longjmp.
bool Encode(std::FILE* file, png_bytep* rows, ErrorText& text) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &text, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(text.Message, sizeof text.Message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(text.Message, sizeof text.Message, "out of memory");
    return false;
  }
  // Returns zero when first called, and nonzero when OnPngError jumps back, with text already
  // filled. The file stays open for Write to close. Neither png nor info changes between here and
  // the last write, so both are still valid after a jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Fast settings: a long run writes thousands of frames, and the screens
  // are mostly flat colour, which compresses well anyway.
  png_set_compression_level(png, 3);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
#endif

}  // namespace

PngWriter::PngWriter() : Rgb(static_cast<std::size_t>(Width) * Height * 3) {}

bool PngWriter::Write(const std::string& path, const std::uint32_t* pixels, int pitch,
                      const platform::PixelFormat& format, std::string& error) {
  png_bytep rows[Height];
  for (int y = 0; y < Height; ++y) {
    // The pitch counts bytes and may be larger than Width * 4, so the row start is found through a
    // byte pointer.
    const auto* in = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(pixels) +
                                                            static_cast<std::ptrdiff_t>(y) * pitch);
    std::uint8_t* out = Rgb.data() + static_cast<std::ptrdiff_t>(y) * Width * 3;
    rows[y] = out;
    for (int x = 0; x < Width; ++x) {
      out[3 * x] = format.Red(in[x]);
      out[3 * x + 1] = format.Green(in[x]);
      out[3 * x + 2] = format.Blue(in[x]);
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create '" + Printable(path) + "': " + std::strerror(errno);
    return false;
  }
  ErrorText text;
  bool ok = Encode(file, rows, text);
  // Closing flushes buffered data, so a full disk may show up only here. It is done before ok is
  // tested so that a failed encode releases the file too.
  const bool closed = std::fclose(file) == 0;
  if (!ok) {
    error = "cannot write '" + Printable(path) + "': " + text.Message;
    return false;
  }
  if (!closed) {
    error = "cannot write '" + Printable(path) + "'";
    ok = false;
  }
  return ok;
}

}  // namespace kirruvat::sim
