// The schema, version by version. A server on start applies every step
// its database has not seen yet, in order, each in its own transaction
// with the new version number; steps are never edited once released,
// only added. The two back ends differ only in the spelling of an
// auto-numbered key and of a byte column.
//
// Version 2 identifies a verified entry by its round (the RoundReader's
// fingerprint of what was played), not by the file's bytes, and keeps
// the count of entries per score beside the entries, so that a rank is a
// sum over counts instead of a count over every better entry. The counts
// come in two grains: per score, and per bucket of ScoreBucketWidth
// scores; a rank adds the buckets above, the scores above in its own
// bucket, and the ties. Filling the new column reads every stored replay,
// which SQL cannot do: the back end runs that between RoundStepsBefore
// and RoundStepsAfter.
#pragma once

#include <string>
#include <vector>

namespace kirruvat::ranking {

struct SchemaDialect {
  const char* SerialKey;  // an auto-numbered 64-bit primary key
  const char* Bytes;      // a column of raw bytes
};

inline std::vector<std::string> SchemaSteps(const SchemaDialect& d) {
  return {
      // 1: entries of both tiers, the replays beside them.
      std::string("CREATE TABLE entries ("
                  " id ") +
          d.SerialKey +
          ","
          " tier TEXT NOT NULL CHECK (tier IN ('verified', 'password')),"
          " name TEXT NOT NULL,"
          " score INTEGER NOT NULL,"
          " mode TEXT NOT NULL CHECK (mode IN ('normal', 'easy')),"
          " created BIGINT NOT NULL,"
          " sha256 TEXT UNIQUE)",
      "CREATE INDEX entries_by_score ON entries (tier, mode, score DESC, id)",
      "CREATE INDEX entries_by_time ON entries (tier, mode, created)",
      std::string("CREATE TABLE replays (entry_id BIGINT PRIMARY KEY REFERENCES entries (id), data ") + d.Bytes +
          " NOT NULL)",
  };
}

// Statements grouped by version: step i of SchemaSteps belongs to version
// SchemaVersionOfStep[i].
inline constexpr int SchemaVersionOfStep[] = {1, 1, 1, 1};

// A bucket is score >> ScoreBucketShift, so a rank reads at most the
// populated buckets above it and ScoreBucketWidth scores of its own.
inline constexpr int ScoreBucketShift = 10;
inline constexpr int ScoreBucketWidth = 1 << ScoreBucketShift;

// 2: rounds and counts. The round column stays NULL for pass-word entries
// and for a verified entry whose round an earlier one already holds (two
// files of one round ranked before rounds were known: both keep their
// place, the first holds the round). The unique index comes before the
// column is filled, so that a back end filling it row by row can leave
// out a round already held.
inline std::vector<std::string> RoundStepsBefore() {
  return {"ALTER TABLE entries ADD COLUMN round TEXT", "CREATE UNIQUE INDEX entries_by_round ON entries (round)"};
}
// The counts of the entries there are, into empty count tables (also
// after a bulk load of entries).
inline std::vector<std::string> CountSteps() {
  return {
      // In key order, so that the counts a rank adds up lie side by side.
      "INSERT INTO score_counts (tier, mode, score, n) SELECT tier, mode, score, COUNT(*) FROM entries"
      " GROUP BY tier, mode, score ORDER BY tier, mode, score",
      "INSERT INTO bucket_counts (tier, mode, bucket, n) SELECT tier, mode, score >> 10, SUM(n) FROM score_counts"
      " GROUP BY tier, mode, score >> 10 ORDER BY tier, mode, score >> 10",
  };
}
// countTable: how a table of counts is kept by its key, in the back end's
// spelling (SQLite: the rows in the key's tree itself; PostgreSQL: room on
// each page, so that an update of a count stays on its page).
inline std::vector<std::string> RoundStepsAfter(const char* countTable) {
  std::vector<std::string> steps = {
      std::string("CREATE TABLE score_counts (tier TEXT NOT NULL, mode TEXT NOT NULL, score INTEGER NOT NULL,"
                  " n BIGINT NOT NULL, PRIMARY KEY (tier, mode, score)) ") +
          countTable,
      std::string("CREATE TABLE bucket_counts (tier TEXT NOT NULL, mode TEXT NOT NULL, bucket INTEGER NOT NULL,"
                  " n BIGINT NOT NULL, PRIMARY KEY (tier, mode, bucket)) ") +
          countTable,
  };
  for (auto& step : CountSteps()) steps.push_back(std::move(step));
  return steps;
}
inline constexpr int SchemaVersion = 2;

// Both counts of one new entry, in one order for every writer (score row,
// then bucket row), so that two PostgreSQL transactions never wait on
// each other in a circle. Parameters: tier, mode, and the score or the
// bucket.
inline constexpr const char* CountScoreSql =
    "INSERT INTO score_counts (tier, mode, score, n) VALUES (?1, ?2, ?3, 1)"
    " ON CONFLICT (tier, mode, score) DO UPDATE SET n = score_counts.n + 1";
inline constexpr const char* CountBucketSql =
    "INSERT INTO bucket_counts (tier, mode, bucket, n) VALUES (?1, ?2, ?3, 1)"
    " ON CONFLICT (tier, mode, bucket) DO UPDATE SET n = bucket_counts.n + 1";

// The rank of entry (tier ?1, mode ?2, score ?3, bucket ?4, id ?5): one
// more than the entries before it. The ties before it are the score's
// count less the ties from it on, which for a new entry are itself and
// at most the few committed beside it, so no part of it walks the entries
// ranked above. One statement: one snapshot of the counts and entries.
inline constexpr const char* RankSql =
    "SELECT 1"
    " + COALESCE((SELECT SUM(n) FROM bucket_counts WHERE tier = ?1 AND mode = ?2 AND bucket > ?4), 0)"
    " + COALESCE((SELECT SUM(n) FROM score_counts WHERE tier = ?1 AND mode = ?2 AND score > ?3"
    "             AND score < (CAST(?4 AS BIGINT) + 1) * 1024), 0)"
    " + COALESCE((SELECT n FROM score_counts WHERE tier = ?1 AND mode = ?2 AND score = ?3), 0)"
    " - (SELECT COUNT(*) FROM entries WHERE tier = ?1 AND mode = ?2 AND score = ?3 AND id >= ?5)";

// Every entry counted: it only grows, with every commit of any server, so
// a change of it tells a cache that its tables are old.
inline constexpr const char* EntryCountSql = "SELECT COALESCE(SUM(n), 0) FROM bucket_counts";

// The day's best: the day's entries found by time, then put in order.
// Walking the score index instead, as a planner may choose, passes every
// older entry that scores higher before it finds the day's first.
inline constexpr const char* TodaySqlite =
    "SELECT id, tier, name, score, mode, created FROM entries INDEXED BY entries_by_time"
    " WHERE tier = ?1 AND mode = ?2 AND created >= ?3 ORDER BY score DESC, id LIMIT ?4";
inline constexpr const char* TodayPostgres =
    "WITH today AS MATERIALIZED (SELECT id, tier, name, score, mode, created FROM entries"
    " WHERE tier = $1 AND mode = $2 AND created >= $3)"
    " SELECT id, tier, name, score, mode, created FROM today ORDER BY score DESC, id LIMIT $4";
// All time: the score index in its order, stopping after the limit.
inline constexpr const char* AllTimeSql =
    "SELECT id, tier, name, score, mode, created FROM entries"
    " WHERE tier = ?1 AND mode = ?2 ORDER BY score DESC, id LIMIT ?3";

// The numbered parameters in PostgreSQL's spelling.
inline std::string PostgresParameters(std::string sql) {
  for (std::size_t at = sql.find('?'); at != std::string::npos; at = sql.find('?', at)) sql[at] = '$';
  return sql;
}

static_assert(ScoreBucketShift == 10 && ScoreBucketWidth == 1024, "the bucket width is spelled out in the SQL above");

}  // namespace kirruvat::ranking
