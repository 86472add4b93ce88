#include "shell/hisc_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "shell/errors.h"

namespace kirruvat::shell {

namespace {

constexpr unsigned char EndOfFileMark = 26;  // Ctrl+Z
constexpr std::size_t MaxWordLength = 32;

// The first word of the file, gathered piece by piece as the file is
// read, so that a long run of blanks needs no more than one buffer.
class FirstWord {
 public:
  // Takes the next piece of the file; true once the word is complete and
  // the rest of the file does not matter.
  bool Feed(std::string_view piece) {
    for (const char ch : piece) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == EndOfFileMark) return true;
      if (c <= 32) {
        if (Length > 0) return true;
        continue;
      }
      // A longer word counts with its first 32 characters.
      if (Length == MaxWordLength) return true;
      Word[Length++] = ch;
    }
    return false;
  }

  // An optional sign and decimal digits, within 32 bits; nothing at all
  // (an empty or blank file) is 0. No hexadecimal forms: the game never
  // writes them.
  [[nodiscard]] std::int32_t Value() const {
    if (Length == 0) return 0;
    std::size_t pos = 0;
    bool negative = false;
    if (Word[0] == '+' || Word[0] == '-') {
      negative = Word[0] == '-';
      pos = 1;
    }
    if (pos == Length) throw EInOutError(106);
    constexpr std::int64_t limit = std::int64_t{1} << 31;  // |min| of 32 bits
    std::int64_t magnitude = 0;
    for (; pos < Length; ++pos) {
      const char c = Word[pos];
      if (c < '0' || c > '9') throw EInOutError(106);
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > limit) throw EInOutError(106);
    }
    if (!negative && magnitude == limit) throw EInOutError(106);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  }

 private:
  char Word[MaxWordLength]{};
  std::size_t Length = 0;
};

// Closes a descriptor on every way out, unless the normal path closed it
// itself (and checked the result).
struct Descriptor {
  int Fd = -1;
  Descriptor() = default;
  explicit Descriptor(int fd) : Fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (Fd >= 0) ::close(Fd);
  }
  // The close that counts: a failure here can be a write that never
  // reached the disk.
  void Close(bool writing) {
    const int fd = Fd;
    Fd = -1;
    if (::close(fd) != 0 && errno != EINTR) throw EInOutError(HighScoreErrorCode(errno, writing));
  }
};

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// A missing folder on the way to the file is code 3 ("path not found",
// shown as an invalid name); a missing file in an existing folder is 2.
[[noreturn]] void RaiseOpenError(int error, const std::filesystem::path& file, bool writing) {
  if (error == ENOENT) {
    struct stat st {};
    if (::stat(FolderOf(file).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw EInOutError(3);
  }
  throw EInOutError(HighScoreErrorCode(error, writing));
}

bool HasWriteBit(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

// Whether the process may write into `path`. The permission bits decide
// first, also for the administrator, whom the system itself would let
// write anywhere: a file nobody may write is a read-only file, and that
// refuses everyone.
bool MayWrite(const std::filesystem::path& path, const struct stat& st, int accessMode) {
  return HasWriteBit(st) && ::access(path.c_str(), accessMode) == 0;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ::ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(HighScoreErrorCode(errno, true));
    }
    // A write that takes nothing without an error: the medium is full.
    if (n == 0) throw EInOutError(101);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Flush(int fd, bool special) {
  if (::fsync(fd) == 0) return;
  // Devices and pipes have nothing to flush.
  if (special && (errno == EINVAL || errno == EROFS || errno == ENOTSUP)) return;
  throw EInOutError(HighScoreErrorCode(errno, true));
}

// The plain write: empty the file and write the digits into it. Used for
// devices and where the folder takes no new file.
void WriteInPlace(const std::filesystem::path& file, std::string_view digits, bool special) {
  Descriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.Fd < 0) RaiseOpenError(errno, file, true);
  WriteAll(out.Fd, digits);
  Flush(out.Fd, special);
  out.Close(true);
}

// Makes the rename itself durable. Best effort: the new file's contents
// are already on the disk, and a folder that cannot be flushed leaves
// nothing the player could act on.
void FlushFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Removes the temporary file unless it has become the high-score file.
struct TemporaryFile {
  std::filesystem::path Path;
  bool Keep = false;
  ~TemporaryFile() {
    if (!Keep) ::unlink(Path.c_str());
  }
};

}  // namespace

int HighScoreErrorCode(int error, bool writing) {
  switch (error) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    case ENOMEM: return 8;
    case EIO: return writing ? 29 : 30;  // write fault, read fault
    case EBUSY:
    case ETXTBSY: return 32;  // sharing violation
    case EEXIST: return 80;
    case EINVAL: return 87;
    default: return 31;  // general failure
  }
}

std::int32_t ParseHighScore(std::string_view contents) {
  FirstWord word;
  word.Feed(contents);
  return word.Value();
}

std::int32_t ReadHighScore(const std::filesystem::path& file) {
  Descriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Fd < 0) RaiseOpenError(errno, file, false);
  struct stat st {};
  if (::fstat(in.Fd, &st) != 0) throw EInOutError(HighScoreErrorCode(errno, false));
  if (S_ISDIR(st.st_mode)) throw EInOutError(5);

  FirstWord word;
  char buffer[512];
  for (;;) {
    const ::ssize_t n = ::read(in.Fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(HighScoreErrorCode(errno, false));
    }
    if (n == 0 || word.Feed(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
  }
  // A word that is no number still closes the file (the descriptor's own
  // close on the way out), so the next write can repair it.
  const std::int32_t value = word.Value();
  in.Close(false);
  return value;
}

void WriteHighScore(const std::filesystem::path& file, std::int32_t value) {
  WriteHighScore(file, value, HighScoreWriteSteps{});
}

void WriteHighScore(const std::filesystem::path& file, std::int32_t value, const HighScoreWriteSteps& steps) {
  char buffer[12];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  const std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));

  // A link is followed: the file it names is the one replaced.
  std::filesystem::path target = file;
  std::error_code ignored;
  if (std::filesystem::is_symlink(file, ignored)) {
    const std::filesystem::path resolved = std::filesystem::canonical(file, ignored);
    if (!ignored) target = resolved;
  }

  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) RaiseOpenError(errno, target, true);
  if (exists) {
    if (S_ISDIR(st.st_mode)) throw EInOutError(5);
    // Devices and pipes are never replaced, only written to.
    if (!S_ISREG(st.st_mode)) {
      WriteInPlace(target, digits, true);
      return;
    }
    // Checked here, not left to the rename: a rename would replace a
    // read-only file without asking.
    if (!MayWrite(target, st, W_OK)) throw EInOutError(5);
  }

  const std::filesystem::path folder = FolderOf(target);
  struct stat folderStat {};
  if (::stat(folder.c_str(), &folderStat) != 0) RaiseOpenError(errno, target, true);
  if (!MayWrite(folder, folderStat, W_OK | X_OK)) {
    // The folder takes no new file: write into the file that is there.
    if (!exists) throw EInOutError(5);
    WriteInPlace(target, digits, false);
    return;
  }

  // The new value goes to a file beside the old one and replaces it only
  // once it is on the disk, so a crash at any moment leaves one whole
  // value. A temporary file left by an earlier crash is cleared first.
  TemporaryFile temporary{target.string() + ".tmp"};
  ::unlink(temporary.Path.c_str());
  const ::mode_t mode = exists ? static_cast<::mode_t>(st.st_mode & 07777) : 0666;
  Descriptor out(::open(temporary.Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (out.Fd < 0) {
    const int error = errno;
    if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
      temporary.Keep = true;  // nothing was made
      WriteInPlace(target, digits, false);
      return;
    }
    temporary.Keep = true;
    RaiseOpenError(error, target, true);
  }
  if (exists) {
    // The replacement keeps the old file's permissions and, where the
    // process may give it away, its owner.
    (void)::fchmod(out.Fd, mode);
    if (::geteuid() == 0) (void)::fchown(out.Fd, st.st_uid, st.st_gid);
  }
  WriteAll(out.Fd, digits);
  Flush(out.Fd, false);
  out.Close(true);

  if (steps.BeforeReplace) steps.BeforeReplace(temporary.Path);
  if (::rename(temporary.Path.c_str(), target.c_str()) != 0) throw EInOutError(HighScoreErrorCode(errno, true));
  temporary.Keep = true;
  FlushFolder(folder);
}

}  // namespace kirruvat::shell
