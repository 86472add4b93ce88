// The schema, version by version. A server on start applies every step
// its database has not seen yet, in order, each in its own transaction
// with the new version number; steps are never edited once released,
// only added. The two back ends differ only in the spelling of an
// auto-numbered key and of a byte column.
#pragma once

#include <string>
#include <vector>

namespace kirruvat::ranking {

struct SchemaDialect {
  const char* serialKey;  // an auto-numbered 64-bit primary key
  const char* bytes;      // a column of raw bytes
};

inline std::vector<std::string> SchemaSteps(const SchemaDialect& d) {
  return {
      // 1: entries of both tiers, the replays beside them.
      std::string("CREATE TABLE entries ("
                  " id ") +
          d.serialKey +
          ","
          " tier TEXT NOT NULL CHECK (tier IN ('verified', 'password')),"
          " name TEXT NOT NULL,"
          " score INTEGER NOT NULL,"
          " mode TEXT NOT NULL CHECK (mode IN ('normal', 'easy')),"
          " created BIGINT NOT NULL,"
          " sha256 TEXT UNIQUE)",
      "CREATE INDEX entries_by_score ON entries (tier, mode, score DESC, id)",
      "CREATE INDEX entries_by_time ON entries (tier, mode, created)",
      std::string("CREATE TABLE replays (entry_id BIGINT PRIMARY KEY REFERENCES entries (id), data ") + d.bytes +
          " NOT NULL)",
  };
}

// Statements grouped by version: step i of SchemaSteps belongs to version
// SchemaVersionOfStep[i].
inline constexpr int SchemaVersionOfStep[] = {1, 1, 1, 1};
inline constexpr int SchemaVersion = 1;

}  // namespace kirruvat::ranking
