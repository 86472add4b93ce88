// The files SQLite keeps beside a database in WAL mode (-wal, -shm),
// checked before the store opens them: SQLite maps the -shm file into
// memory, and a mapping that cannot be backed ends the process with
// SIGBUS, so one that cannot be written is refused at start instead.
#pragma once

#include <string>

namespace kirruvat::ranking {

// Throws DatabaseError naming the file and what is wrong with it.
void CheckSqliteSideFiles(const std::string& path);

}  // namespace kirruvat::ranking
