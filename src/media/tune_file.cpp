/*
 * Loads a tune into memory and refuses it unless its chunks and events parse cleanly to the end.
 * ReadTuneFile checks the path, opens it, checks the descriptor again and reads within the size
 * limit, then passes the bytes to StandardMidiFileProblem. That function validates the header and
 * walks the chunks, giving each track's data to a fresh TrackReader, whose cursor moves through
 * the events. Problems travel back as optional strings, where an empty optional means success, and
 * ReadTuneFile turns them into MusicError.
 */
#include "media/tune_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/music_device.h"

namespace kirruvat::media {

namespace {

// Reads `count` bytes, most significant first: 01 E0 gives 480. It checks no bounds, so callers
// must first prove that the bytes exist, and more than four would push the leading ones out of the
// result.
std::uint32_t Big(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// One track's events, from a cursor over its chunk's data.
class TrackReader {
 public:
  explicit TrackReader(std::span<const std::uint8_t> data) : Data(data) {}

  // Nothing when the track is whole; else what is wrong with it.
  std::optional<std::string> Check() {
    // Zero means that no channel status is in force; a stored status is at least 0x80, so the two
    // cannot be confused.
    std::uint8_t running = 0;
    while (Pos < Data.size()) {
      if (!Quantity()) return Broken();  // the delta time
      if (Pos >= Data.size()) return Broken();
      std::uint8_t status = Data[Pos];
      if (status < 0x80) {
        // Running status: the previous channel message's status again.
        if (running == 0) return Broken();
        // Pos stays put here because this byte is already the message's first data byte.
        status = running;
      } else {
        ++Pos;
      }
      if (status == 0xFF) {
        if (Pos >= Data.size()) return Broken();
        const std::uint8_t type = Data[Pos++];
        std::uint32_t length = 0;
        // Quantity must run before the subtraction, which needs Pos just after the length. Pos
        // never exceeds the size, so comparing with what remains cannot wrap, whereas Pos + length
        // could on a narrow size type.
        if (type >= 0x80 || !Quantity(&length) || length > Data.size() - Pos) return Broken();
        Pos += length;
        running = 0;
        if (type == 0x2F) {
          if (Pos != Data.size()) return std::string("の終わりのイベントの後にデータがあります");
          return std::nullopt;
        }
      } else if (status == 0xF0 || status == 0xF7) {
        std::uint32_t length = 0;
        if (!Quantity(&length) || length > Data.size() - Pos) return Broken();
        Pos += length;
        running = 0;
      } else if (status >= 0xF0) {
        return Broken();  // system messages have no place in a file
      } else {
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
        // messages two.
        const std::size_t size = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        if (size > Data.size() - Pos) return Broken();
        for (std::size_t i = 0; i < size; ++i) {
          if (Data[Pos + i] >= 0x80) return Broken();
        }
        Pos += size;
        running = status;
      }
    }
    return std::string("に終わりのイベントがありません");
  }

 private:
  // A variable-length quantity: at most four bytes, seven bits each.
  bool Quantity(std::uint32_t* value = nullptr) {
    std::uint32_t result = 0;
    for (int i = 0; i < 4; ++i) {
      if (Pos >= Data.size()) return false;
      const std::uint8_t byte = Data[Pos++];
      // The high bit marks continuation: 81 48 gives (1 << 7) | 0x48 = 200.
      result = (result << 7) | (byte & 0x7FU);
      if ((byte & 0x80) == 0) {
        if (value != nullptr) *value = result;
        return true;
      }
    }
    return false;
  }
  // The text begins with a particle because the caller puts the track's number in front of it.
  std::optional<std::string> Broken() const {
    return "のイベントが壊れています (トラック内の位置 " + std::to_string(Pos) + ")";
  }

  std::span<const std::uint8_t> Data;
  std::size_t Pos = 0;
};

}  // namespace

std::optional<std::string> StandardMidiFileProblem(std::span<const std::uint8_t> file) {
  if (file.size() < 8 || std::memcmp(file.data(), "MThd", 4) != 0) return "MThd ヘッダーがありません";
  const std::uint32_t headerLength = Big(file, 4, 4);
  if (headerLength < 6) return "MThd ヘッダーの長さが 6 未満です";
  // With a length of at least 6 that fits in the file, the three fields at offsets 8 to 13 can be
  // read.
  if (headerLength > file.size() - 8) return "MThd ヘッダーがファイルの外まで続いています";
  const std::uint32_t format = Big(file, 8, 2);
  const std::uint32_t tracks = Big(file, 10, 2);
  const std::uint32_t division = Big(file, 12, 2);
  if (format > 2) return "形式 " + std::to_string(format) + " は 0, 1, 2 のどれでもありません";
  if (tracks == 0) return "トラックがありません";
  if (format == 0 && tracks != 1) return "形式 0 なのにトラックが " + std::to_string(tracks) + " 個あります";
  if ((division & 0x8000U) == 0 ? division == 0 : (division & 0xFFU) == 0) return "時間単位が 0 です";
  if ((division & 0x8000U) != 0) {
    // The high byte is a negative frame rate in two's complement: 0xE7 is 231, and 256 - 231 = 25
    // frames.
    const int frames = 256 - static_cast<int>(division >> 8);
    if (frames != 24 && frames != 25 && frames != 29 && frames != 30) return "時間単位のフレーム数が正しくありません";
  }

  // Skips the header by its stated length, so one longer than six bytes is accepted.
  std::size_t pos = 8 + static_cast<std::size_t>(headerLength);
  std::uint32_t found = 0;
  for (std::uint32_t chunk = 1; found < tracks; ++chunk) {
    if (pos >= file.size()) {
      return "トラックが " + std::to_string(found) + " 個しかありません (ヘッダーでは " + std::to_string(tracks) +
             " 個)";
    }
    if (file.size() - pos < 8) return "チャンク " + std::to_string(chunk) + " の見出しが途中で切れています";
    const std::uint32_t length = Big(file, pos + 4, 4);
    if (length > file.size() - pos - 8) return "チャンク " + std::to_string(chunk) + " がファイルの外まで続いています";
    const bool track = std::memcmp(file.data() + pos, "MTrk", 4) == 0;
    if (track) {
      ++found;
      if (auto problem = TrackReader(file.subspan(pos + 8, length)).Check()) {
        return "トラック " + std::to_string(found) + " " + *problem;
      }
    }
    pos += 8 + static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> ReadTuneFile(const std::string& path) {
  using platform::MusicError;
  // Looked at before it is opened, so that no device is ever opened, and
  // opened without waiting, so that a pipe never holds up the start.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw MusicError("MIDI ファイルが見つかりません: " + path);
    throw MusicError("MIDI ファイルを開けません (" + std::string(std::strerror(errno)) + "): " + path);
  }
  if (!S_ISREG(st.st_mode)) throw MusicError("MIDI ファイルを読み込めません (普通のファイルではありません): " + path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw MusicError("MIDI ファイルを開けません (" + std::string(std::strerror(errno)) + "): " + path);
  // Closes the descriptor on every way out, including the throws below.
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  // The path may have been replaced since the first look, so type and size are taken from the
  // opened file itself.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    throw MusicError("MIDI ファイルを読み込めません (普通のファイルではありません): " + path);
  }
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > MaxTuneBytes) {
    throw MusicError("MIDI ファイルが大きすぎます (4 MiB まで): " + path);
  }
  // Read up to one byte past the limit: a file that grew meanwhile is
  // refused all the same.
  constexpr std::size_t limit = MaxTuneBytes + 1;
  // The spare byte lets an unchanged file reach read's end-of-file result without growing the
  // buffer: 15000 bytes get room for 15001.
  std::vector<std::uint8_t> bytes(std::min(static_cast<std::size_t>(st.st_size) + 1, limit));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      // A full buffer at the limit already proves the file too large; a smaller one grows straight
      // to the limit, so this happens at most once.
      if (bytes.size() == limit) break;
      bytes.resize(limit);
    }
    const ::ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw MusicError("MIDI ファイルを読み込めません (" + std::string(std::strerror(errno)) + "): " + path);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > MaxTuneBytes) throw MusicError("MIDI ファイルが大きすぎます (4 MiB まで): " + path);
  bytes.resize(got);
  if (auto problem = StandardMidiFileProblem(bytes)) {
    throw MusicError("MIDI ファイルではありません (" + *problem + "): " + path);
  }
  return bytes;
}

}  // namespace kirruvat::media
