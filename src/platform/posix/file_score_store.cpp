#include "platform/posix/file_score_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "shell/hisc_text.h"

namespace kirruvat::platform::posix {

namespace {

// A failed step, with the game's error number; it leaves the save or the
// read that it ended as that outcome.
struct Failure {
  int Code;
  explicit Failure(int code) : Code(code) {}
};

// Links followed one after the other before the name counts as invalid,
// as the system's own limit would.
constexpr int MaxLinkHops = 8;
// How long a save waits for another game's save in the same folder. A
// save takes milliseconds, but its two flushes can take seconds on a busy
// disk (seen: 9 s for a few hundred saves while other programs wrote), and
// every game waiting behind it would fail together. A lock held longer
// than this belongs to something else, and the game must not freeze
// behind it.
constexpr auto LockPatience = std::chrono::seconds(10);
// The largest bad file kept by copying where it cannot be kept by a
// second name (a file system without hard links).
constexpr off_t MaxCopiedBadFile = off_t{64} << 20;
// Random letters in the name of a temporary file.
constexpr std::size_t UniqueLetters = 8;

// Closes a descriptor on every way out, unless the normal path closed it
// itself (and checked the result).
struct Descriptor {
  int Fd = -1;
  Descriptor() = default;
  explicit Descriptor(int fd) : Fd(fd) {}
  Descriptor(Descriptor&& other) noexcept : Fd(other.Fd) { other.Fd = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (Fd >= 0) ::close(Fd);
      Fd = other.Fd;
      other.Fd = -1;
    }
    return *this;
  }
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
    if (::close(fd) != 0 && errno != EINTR) throw Failure(ErrorCodeOf(errno, writing));
  }
};

// A file as the folder it sits in (held open, so that every step below
// works on the same folder however its path changes meanwhile) and its
// name there.
struct Place {
  Descriptor Folder;
  bool FolderReadable = false;  // false: opened for lookups only
  std::string Name;
  std::string FolderPath;  // as given, for the tests' watch points
};

// A missing folder on the way to the file is code 3 ("path not found",
// shown as an invalid name).
Place OpenFolder(int base, const std::string& basePath, const std::string& folder, std::string name) {
  Place place;
  place.Name = std::move(name);
  place.FolderPath = folder.starts_with('/') ? folder : basePath + "/" + folder;
  place.Folder = Descriptor(::openat(base, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  place.FolderReadable = place.Folder.Fd >= 0;
  // A folder the player may pass through but not list still holds files.
  if (place.Folder.Fd < 0 && errno == EACCES) {
    place.Folder = Descriptor(::openat(base, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (place.Folder.Fd < 0) {
    const int error = errno;
    throw Failure(error == ENOENT ? 3 : ErrorCodeOf(error, false));
  }
  return place;
}

// Splits "a/b/name" into "a/b" and "name"; a bare name lies in ".".
std::pair<std::string, std::string> Split(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The kernel's protected-symlinks rule, applied here because the system
// may have it switched off: a link is followed when the player made it,
// or when nobody but the folder's owner can write the folder and that
// owner is the player or the link's owner. A link planted in a shared
// folder by someone else is not.
bool MayFollow(const struct stat& link, const struct stat& folder) {
  const ::uid_t player = ::geteuid();
  if (link.st_uid == player) return true;
  const bool othersMayWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return !othersMayWrite && (folder.st_uid == player || folder.st_uid == link.st_uid);
}

// Finds the file `file` names, following the links the rule above allows
// one name at a time; the place it returns names no link (or nothing).
Place Resolve(const std::filesystem::path& file) {
  auto [folder, name] = Split(file.string());
  if (name.empty()) throw Failure(3);
  Place place = OpenFolder(AT_FDCWD, ".", folder, name);
  for (int hop = 0;; ++hop) {
    struct stat st {};
    if (::fstatat(place.Folder.Fd, place.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return place;
      throw Failure(ErrorCodeOf(errno, false));
    }
    if (!S_ISLNK(st.st_mode)) return place;
    if (hop == MaxLinkHops) throw Failure(3);
    struct stat folderStat {};
    if (::fstat(place.Folder.Fd, &folderStat) != 0) throw Failure(ErrorCodeOf(errno, false));
    if (!MayFollow(st, folderStat)) throw Failure(5);
    char target[PATH_MAX];
    const ::ssize_t length = ::readlinkat(place.Folder.Fd, place.Name.c_str(), target, sizeof target - 1);
    if (length <= 0) throw Failure(length < 0 ? ErrorCodeOf(errno, false) : 3);
    auto [nextFolder, nextName] = Split(std::string(target, static_cast<std::size_t>(length)));
    // A link to a folder: nothing the score could be written into.
    if (nextName.empty() || nextName == "." || nextName == "..") throw Failure(5);
    place = OpenFolder(place.Folder.Fd, place.FolderPath, nextFolder, nextName);
  }
}

// Opens the file at `place` without following a link and without waiting
// (a pipe would block an open for reading until a writer comes). Anything
// but a regular file is refused as access denied, as the run-time library
// refuses a folder or a device.
Descriptor OpenRegular(const Place& place, int flags, struct stat& st) {
  // Checked before the open too, so that no device is ever opened.
  if (::fstatat(place.Folder.Fd, place.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    throw Failure(5);
  }
  Descriptor fd(::openat(place.Folder.Fd, place.Name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.Fd < 0) {
    // ELOOP: the name became a link since it was looked at.
    throw Failure(errno == ELOOP ? 5 : ErrorCodeOf(errno, (flags & O_ACCMODE) != O_RDONLY));
  }
  if (::fstat(fd.Fd, &st) != 0) throw Failure(ErrorCodeOf(errno, false));
  if (!S_ISREG(st.st_mode)) throw Failure(5);
  return fd;
}

// The score in an open file, reading no further than the read limit.
std::int32_t ReadValue(int fd) {
  shell::ScoreWord word;
  char buffer[512];
  std::size_t total = 0;
  for (;;) {
    if (total >= shell::HighScoreReadLimit) {
      // Only the end of the file may follow the last byte looked at.
      char next = 0;
      if (::pread(fd, &next, 1, static_cast<off_t>(total)) == 0) break;
      throw Failure(store_error::NotANumber);
    }
    const std::size_t want = std::min(sizeof buffer, shell::HighScoreReadLimit - total);
    const ::ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(total));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Failure(ErrorCodeOf(errno, false));
    }
    if (n == 0 || word.Feed(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
    total += static_cast<std::size_t>(n);
  }
  const auto value = word.Value();
  if (!value) throw Failure(store_error::NotANumber);
  return *value;
}

void Tell(const ScoreFileSteps& steps, SaveStep step) {
  if (steps.Done) steps.Done(step);
}

bool HasWriteBit(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

void WriteAll(int fd, std::string_view text, off_t offset) {
  while (!text.empty()) {
    const ::ssize_t n = ::pwrite(fd, text.data(), text.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Failure(ErrorCodeOf(errno, true));
    }
    // A write that takes nothing without an error: the medium is full.
    if (n == 0) throw Failure(101);
    text.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
}

void Flush(int fd) {
  if (::fsync(fd) != 0) throw Failure(ErrorCodeOf(errno, true));
}

// A flush of the save, told to its watcher only once it got through (the
// watcher's count of flushes is the count of flushes made).
void Flush(int fd, const ScoreFileSteps& steps, SaveStep step) {
  const bool dataOnly = step == SaveStep::InPlaceFlushed;
  if ((dataOnly ? ::fdatasync(fd) : ::fsync(fd)) != 0) throw Failure(ErrorCodeOf(errno, true));
  Tell(steps, step);
}

// Makes a rename durable. Best effort: the new file's contents are already
// on the disk, and a folder that cannot be flushed leaves nothing the
// player could act on.
void FlushFolder(const Place& place) {
  if (place.FolderReadable) (void)::fsync(place.Folder.Fd);
}

// A name beside `name` that no other save uses at the same moment, as
// mkstemp makes them, but created through the folder's descriptor.
std::string UniqueName(const std::string& name, const char* kind) {
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char noise[UniqueLetters]{};
  // getentropy, not getrandom: every C library the game is built with has
  // it, the browser runner's too.
  if (::getentropy(noise, sizeof noise) != 0) {
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t mixed = now ^ (static_cast<std::uint64_t>(::getpid()) << 32);
    for (std::size_t i = 0; i < sizeof noise; ++i) noise[i] = static_cast<unsigned char>(mixed >> (8 * i));
  }
  std::string unique = name + kind;
  for (const unsigned char c : noise) unique.push_back(Letters[c % (sizeof Letters - 1)]);
  return unique;
}

// A new file of a unique name in the folder, removed again unless it was
// renamed into place.
struct TemporaryFile {
  const Place& Where;
  std::string Name;
  Descriptor Out;
  bool Keep = false;
  TemporaryFile(const Place& where, const char* kind, ::mode_t mode) : Where(where) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      Name = UniqueName(where.Name, kind);
      Out = Descriptor(
          ::openat(where.Folder.Fd, Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
      if (Out.Fd >= 0 || errno != EEXIST) break;
    }
    if (Out.Fd < 0) Keep = true;  // nothing was made
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!Keep) ::unlinkat(Where.Folder.Fd, Name.c_str(), 0);
  }
  void RenameTo(const std::string& name) {
    if (::renameat(Where.Folder.Fd, Name.c_str(), Where.Folder.Fd, name.c_str()) != 0) {
      throw Failure(ErrorCodeOf(errno, true));
    }
    Keep = true;
  }
};

// Serialises the saves of all games in one folder. The lock sits on the
// folder itself, which stays the same while the file is replaced and
// needs no lock file that could itself be stale or planted; a folder
// that cannot be opened for that is locked through the file.
class SaveLock {
 public:
  explicit SaveLock(const Place& place) {
    if (place.FolderReadable) {
      Hold(place.Folder.Fd);
      return;
    }
    Own = Descriptor(::openat(place.Folder.Fd, place.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (Own.Fd >= 0) Hold(Own.Fd);
  }

 private:
  // Waits a little for another save; a lock held for seconds is not a
  // save, and the game goes on without it rather than freezing.
  void Hold(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + LockPatience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (std::chrono::steady_clock::now() >= deadline) throw Failure(32);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Released when the descriptor closes.
  }
  Descriptor Own;
};

// Removes what saves killed half-way left behind: temporary files and
// second names of this file's own making (its name, ".tmp-" or ".bad-",
// eight letters), regular files of the player's. Only under the lock on
// the folder, so that no save under way loses its file.
void ClearLeftovers(const Place& place) {
  if (!place.FolderReadable) return;
  const int copy = ::dup(place.Folder.Fd);
  if (copy < 0) return;
  DIR* folder = ::fdopendir(copy);
  if (folder == nullptr) {
    ::close(copy);
    return;
  }
  const auto ours = [&](std::string_view entry) {
    if (entry.size() != place.Name.size() + 5 + UniqueLetters || !entry.starts_with(place.Name)) return false;
    const std::string_view kind = entry.substr(place.Name.size(), 5);
    if (kind != ".tmp-" && kind != ".bad-") return false;
    const std::string_view letters = entry.substr(place.Name.size() + 5);
    return std::all_of(letters.begin(), letters.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
  };
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(folder)) {
    if (ours(entry->d_name)) leftovers.emplace_back(entry->d_name);
  }
  for (const std::string& name : leftovers) {
    struct stat st {};
    if (::fstatat(place.Folder.Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid()) {
      ::unlinkat(place.Folder.Fd, name.c_str(), 0);
    }
  }
  ::closedir(folder);
}

// Keeps the bytes of a file that holds no valid score under its name with
// ".bad", replacing an older one in one step: a second name for the same
// file where the file system has them, else a copy.
void KeepAside(const Place& place) {
  const std::string bad = place.Name + ".bad";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string second = UniqueName(place.Name, ".bad-");
    if (::linkat(place.Folder.Fd, place.Name.c_str(), place.Folder.Fd, second.c_str(), 0) == 0) {
      if (::renameat(place.Folder.Fd, second.c_str(), place.Folder.Fd, bad.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(place.Folder.Fd, second.c_str(), 0);
        throw Failure(ErrorCodeOf(error, true));
      }
      FlushFolder(place);
      return;
    }
    if (errno != EEXIST) break;
  }
  // No second name: copy it, if it can be read at all.
  struct stat st {};
  Descriptor in = OpenRegular(place, O_RDONLY, st);
  if (st.st_size > MaxCopiedBadFile) throw Failure(5);
  TemporaryFile copy(place, ".bad-", 0600);
  if (copy.Out.Fd < 0) throw Failure(ErrorCodeOf(errno, true));
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ::ssize_t n = ::pread(in.Fd, buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Failure(ErrorCodeOf(errno, false));
    }
    if (n == 0) break;
    WriteAll(copy.Out.Fd, std::string_view(buffer, static_cast<std::size_t>(n)), offset);
    offset += n;
  }
  Flush(copy.Out.Fd);
  copy.Out.Close(true);
  copy.RenameTo(bad);
  FlushFolder(place);
}

// The write where the folder takes no new file: the digits and a blank go
// over the start of the old contents (the old value's first word, or the
// new one followed by a blank and ignored leftovers: both read as a
// score), and only then is the file cut to the digits. It is never empty.
void WriteInPlace(const Place& place, std::string_view digits, const ScoreFileSteps& steps) {
  struct stat st {};
  Descriptor out = OpenRegular(place, O_WRONLY, st);
  std::string text(digits);
  text.push_back(' ');
  WriteAll(out.Fd, text, 0);
  Tell(steps, SaveStep::InPlaceWritten);
  Flush(out.Fd, steps, SaveStep::InPlaceFlushed);
  if (steps.BeforeCut) steps.BeforeCut();
  if (::ftruncate(out.Fd, static_cast<off_t>(digits.size())) != 0) {
    throw Failure(ErrorCodeOf(errno, true));
  }
  Tell(steps, SaveStep::InPlaceCut);
  Flush(out.Fd, steps, SaveStep::InPlaceCutFlushed);
  out.Close(true);
}

}  // namespace

int ErrorCodeOf(int error, bool writing) {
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

namespace {

std::int32_t Read(const std::filesystem::path& file) {
  const Place place = Resolve(file);
  struct stat st {};
  Descriptor in = OpenRegular(place, O_RDONLY, st);
  // A word that is no number still closes the file (the descriptor's own
  // close on the way out).
  const std::int32_t value = ReadValue(in.Fd);
  in.Close(false);
  return value;
}

std::int32_t Write(const std::filesystem::path& file, std::int32_t value, const ScoreFileSteps& steps) {
  // A link the game may follow is written through: the file it names is
  // the one replaced, and the link stays.
  const Place place = Resolve(file);
  const SaveLock lock(place);
  ClearLeftovers(place);

  struct stat st {};
  const bool exists = ::fstatat(place.Folder.Fd, place.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) throw Failure(ErrorCodeOf(errno, true));
  // Pipes, devices and folders are never written, nor replaced.
  if (exists && !S_ISREG(st.st_mode)) throw Failure(5);
  // Checked here, not left to the rename: a rename would replace a
  // read-only file without asking. The permission bits decide first, also
  // for the administrator, whom the system itself would let write anywhere.
  if (exists && (!HasWriteBit(st) || ::faccessat(place.Folder.Fd, place.Name.c_str(), W_OK, AT_EACCESS) != 0)) {
    throw Failure(5);
  }

  // What the file holds now: another game may have saved more since this
  // one read it, and a file that holds no score is kept, never overwritten.
  bool holdsScore = !exists;
  std::int32_t best = value;
  char buffer[12];
  std::string_view digits;
  if (exists) {
    try {
      struct stat current {};
      Descriptor in = OpenRegular(place, O_RDONLY, current);
      best = std::max(best, ReadValue(in.Fd));
      holdsScore = true;
      // A file that holds exactly what this save would write is left as
      // it is: the game saves at every start and every display switch,
      // mostly the same score, and each real write waits for the disk.
      digits = shell::ScoreDigits(best, buffer);
      char held[sizeof buffer];
      if (current.st_size == static_cast<off_t>(digits.size()) &&
          ::pread(in.Fd, held, digits.size(), 0) == static_cast<::ssize_t>(digits.size()) &&
          digits == std::string_view(held, digits.size())) {
        return best;
      }
    } catch (const Failure&) {
      holdsScore = false;
    }
  }
  digits = shell::ScoreDigits(best, buffer);

  struct stat folderStat {};
  if (::fstat(place.Folder.Fd, &folderStat) != 0) throw Failure(ErrorCodeOf(errno, true));
  const bool folderTakesFiles =
      HasWriteBit(folderStat) && ::faccessat(place.Folder.Fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
  if (!folderTakesFiles) {
    // Nowhere to keep a bad file, and nothing to write into if missing.
    if (!exists || !holdsScore) throw Failure(5);
    WriteInPlace(place, digits, steps);
    return best;
  }
  if (!holdsScore) KeepAside(place);

  // The new value goes to a file beside the old one and replaces it only
  // once it is on the disk, so a crash at any moment leaves one whole
  // value. Its name is unique to this save: leftovers of any kind from a
  // crashed save, or another game's save under way, never get in its way.
  // The replacement keeps the old file's permissions and, where the
  // process may give it away, its owner; not those of a file that held no
  // score, whose permissions may be what made it unreadable.
  const bool keepMode = exists && holdsScore;
  const ::mode_t mode = keepMode ? static_cast<::mode_t>(st.st_mode & 07777) : 0666;
  TemporaryFile temporary(place, ".tmp-", mode);
  if (temporary.Out.Fd < 0) {
    const int error = errno;
    if (exists && holdsScore && (error == EACCES || error == EPERM || error == EROFS)) {
      WriteInPlace(place, digits, steps);
      return best;
    }
    throw Failure(ErrorCodeOf(error, true));
  }
  if (keepMode) {
    (void)::fchmod(temporary.Out.Fd, mode);
    if (::geteuid() == 0) (void)::fchown(temporary.Out.Fd, st.st_uid, st.st_gid);
  }
  WriteAll(temporary.Out.Fd, digits, 0);
  Tell(steps, SaveStep::TemporaryWritten);
  Flush(temporary.Out.Fd, steps, SaveStep::TemporaryFlushed);
  temporary.Out.Close(true);

  if (steps.BeforeReplace) steps.BeforeReplace(std::filesystem::path(place.FolderPath) / temporary.Name);
  temporary.RenameTo(place.Name);
  Tell(steps, SaveStep::Replaced);
  FlushFolder(place);
  return best;
}

}  // namespace

ScoreOutcome ReadScoreFile(const std::filesystem::path& file) {
  try {
    return {Read(file), store_error::None};
  } catch (const Failure& failure) {
    return {0, failure.Code};
  }
}

ScoreOutcome WriteScoreFile(const std::filesystem::path& file, std::int32_t value, const ScoreFileSteps& steps) {
  try {
    return {Write(file, value, steps), store_error::None};
  } catch (const Failure& failure) {
    return {value, failure.Code};
  }
}

}  // namespace kirruvat::platform::posix
