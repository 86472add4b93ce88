/*
 * Looks at the two files beside a database path and tries to open each one that exists, writing to
 * neither.
 */
#include "server/sqlite_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/store.h"

namespace kirruvat::ranking {

void CheckSqliteSideFiles(const std::string& path) {
  for (const char* suffix : {"-shm", "-wal"}) {
    const std::string file = path + suffix;
    struct stat st {};
    // lstat looks at a link itself, not its target, so a link fails the S_ISREG test below.
    if (lstat(file.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // made by SQLite as it opens the database
      throw DatabaseError("sqlite: cannot look at " + file + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode))
      throw DatabaseError("sqlite: " + file + " is not a plain file (a link, a folder or a device); move it away");
    const int fd = open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      throw DatabaseError("sqlite: " + file + " cannot be written (" + std::strerror(errno) +
                          "); give the server's user write access to it, or remove it while no server runs");
    }
    // SQLite must not have the file open in this process yet: closing any descriptor drops the
    // process's POSIX locks on it.
    close(fd);
  }
}

}  // namespace kirruvat::ranking
