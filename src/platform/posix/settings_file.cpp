/*
 * Locates the settings file from the environment and moves its whole text in and out with POSIX
 * calls. Reading and writing both loop until the kernel has transferred everything, since one call
 * may move only part. A failure is told through the return value, with the reason in `error`. A
 * missing file leaves `error` as the caller passed it, so pass it empty to tell that case from a
 * failed read.
 */
#include "platform/posix/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace kirruvat::platform::posix {
namespace {

// Far above what the game writes (under 300 bytes): anything larger is
// not a settings file of ours, and is not read into memory.
constexpr off_t MaxSettingsBytes = 64 * 1024;

// Uses the current errno, so call it before any clean-up such as unlink, which may overwrite it.
std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

struct Descriptor {
  // Stays negative when open failed, and then there is nothing to close.
  int Fd = -1;
  ~Descriptor() {
    if (Fd >= 0) ::close(Fd);
  }
};

}  // namespace

std::filesystem::path SettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return base / "kirruvat" / "settings.ini";
}

std::optional<std::string> ReadSettingsFile(const std::filesystem::path& path, std::string& error) {
  // O_NONBLOCK: a FIFO put there is not waited on; it is refused below.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.Fd < 0) {
    if (errno != ENOENT) error = Reason("cannot open it");
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(file.Fd, &status) != 0) {
    error = Reason("cannot read it");
    return std::nullopt;
  }
  // Checked on the open descriptor, not the path, so the file tested is the one read.
  if (!S_ISREG(status.st_mode)) {
    error = "it is not a regular file";
    return std::nullopt;
  }
  if (status.st_size > MaxSettingsBytes) {
    error = "it is larger than any settings file (" + std::to_string(status.st_size) + " bytes)";
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t got = ::read(file.Fd, text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = Reason("cannot read it");
      return std::nullopt;
    }
    // The file shrank after fstat; the resize below drops the unread zero bytes.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  text.resize(done);
  return text;
}

bool WriteSettingsFile(const std::filesystem::path& path, std::string_view text, std::string& error) {
  std::error_code code;
  std::filesystem::create_directories(path.parent_path(), code);
  if (code) {
    error = "cannot make " + path.parent_path().string() + ": " + code.message();
    return false;
  }
  // In the same folder, because rename cannot cross file systems.
  const std::filesystem::path temporary = path.string() + ".new";
  {
    Descriptor file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)};
    if (file.Fd < 0) {
      error = Reason("cannot write it");
      return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t put = ::write(file.Fd, text.data() + done, text.size() - done);
      if (put < 0 && errno == EINTR) continue;
      // Zero counts as failure too, as retrying it could loop forever.
      if (put <= 0) {
        error = Reason("cannot write it");
        ::unlink(temporary.c_str());
        return false;
      }
      done += static_cast<std::size_t>(put);
    }
    // Must come before the rename, or a crash could leave the final name on incomplete contents.
    if (::fsync(file.Fd) != 0) {
      error = Reason("cannot write it");
      ::unlink(temporary.c_str());
      return false;
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = Reason("cannot replace it");
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace kirruvat::platform::posix
