// The SQLite back end: one file in WAL mode, created on first start.
// Readers go on while one writer commits; every submission is one
// IMMEDIATE transaction, so a crash leaves either the whole entry or none.
#include <sqlite3.h>

#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "server/connection_pool.h"
#include "server/schema.h"
#include "server/store.h"

namespace kirruvat::ranking {

namespace {

class Connection {
 public:
  // Only the server's first connection may create the file: a file that
  // vanished later is an error, not a new empty ranking.
  Connection(const std::string& path, bool create) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
    db_ = db;
    if (rc != SQLITE_OK) Fail("cannot open " + path);
    // Waiting for another writer is bounded: past it the request gets 503.
    sqlite3_busy_timeout(db_, 5000);
    Exec("PRAGMA journal_mode = WAL");
    // Every commit reaches the disk before the answer goes out.
    Exec("PRAGMA synchronous = FULL");
    Exec("PRAGMA foreign_keys = ON");
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    for (auto& [sql, stmt] : prepared_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
  }

  // Statements are prepared once per connection and kept: the page runs
  // the same few queries over and over.
  sqlite3_stmt* Take(const char* sql) {
    const auto it = prepared_.find(sql);
    if (it != prepared_.end()) {
      sqlite3_stmt* stmt = it->second;
      prepared_.erase(it);
      return stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) Fail("prepare");
    return stmt;
  }
  void GiveBack(const char* sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (!prepared_.emplace(sql, stmt).second) sqlite3_finalize(stmt);
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw DatabaseError("sqlite: " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
  }

  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw DatabaseError(std::string("sqlite: ") + message);
    }
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> prepared_;
};

// One prepared statement with its parameters bound by position.
class Statement {
 public:
  Statement(Connection& c, std::string sql) : c_(c), sql_(std::move(sql)), stmt_(c.Take(sql_.c_str())) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { c_.GiveBack(sql_.c_str(), stmt_); }

  Statement& Bind(std::int64_t v) {
    Check(sqlite3_bind_int64(stmt_, ++index_, v));
    return *this;
  }
  Statement& Bind(const std::string& v) {
    Check(sqlite3_bind_text(stmt_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindNull() {
    Check(sqlite3_bind_null(stmt_, ++index_));
    return *this;
  }
  Statement& BindBlob(const std::vector<std::uint8_t>& v) {
    Check(sqlite3_bind_blob(stmt_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while a row is there.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    c_.Fail("step");
  }
  std::int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  // For the next row of a statement run again: the same parameters bound
  // anew from the first.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    index_ = 0;
  }
  // Valid until the next step.
  std::span<const std::uint8_t> BlobView(int column) {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
  }
  std::vector<std::uint8_t> Blob(int column) {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    return std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(stmt_, column));
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) c_.Fail("bind");
  }
  Connection& c_;
  std::string sql_;
  sqlite3_stmt* stmt_ = nullptr;
  int index_ = 0;
};

// Rolls back unless committed, also when a statement throws.
class Transaction {
 public:
  Transaction(Connection& c, const char* begin) : c_(c) { c_.Exec(begin); }
  ~Transaction() {
    if (open_) sqlite3_exec(c_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    c_.Exec("COMMIT");
    open_ = false;
  }

 private:
  Connection& c_;
  bool open_ = true;
};

Entry ReadEntry(Statement& s) {
  Entry e;
  e.id = s.Int(0);
  e.tier = TierFromName(s.Text(1));
  e.name = s.Text(2);
  e.score = static_cast<std::int32_t>(s.Int(3));
  e.mode = ModeFromName(s.Text(4));
  e.when = s.Int(5);
  return e;
}

std::int64_t RankOf(Connection& c, const Entry& e) {
  Statement s(c, RankSql);
  s.Bind(TierName(e.tier)).Bind(ModeName(e.mode)).Bind(e.score).Bind(e.score >> ScoreBucketShift).Bind(e.id);
  s.Step();
  return s.Int(0);
}

class SqliteStore final : public Store {
 public:
  SqliteStore(std::string path, RoundReader roundOf)
      : path_(std::move(path)),
        roundOf_(std::move(roundOf)),
        pool_([this] { return std::make_unique<Connection>(path_, false); }, MaxSqliteConnections) {
    Connection first(path_, true);
    Migrate(first);
  }

  Added Add(const NewEntry& n) override {
    return Use([&](Connection& c) {
      std::string round;
      if (n.tier == Tier::Verified) round = n.round.empty() ? roundOf_(n.replay) : n.round;
      Added added;
      {
        Transaction t(c, "BEGIN IMMEDIATE");
        // A file deleted or renamed under the server would take every later
        // entry with it when the server stops: refuse to write into it.
        int moved = 0;
        if (sqlite3_file_control(c.db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
          throw DatabaseError("sqlite: the database file was moved or deleted");
        if (auto existing = Existing(c, round, n.sha256)) {
          added = Added{*existing, false};
        } else {
          added = Added{Insert(c, n, round), true};
          t.Commit();
        }
      }
      // Outside the writer's lock: other submissions commit meanwhile, and
      // the rank counts them as a page view then would.
      added.entry.rank = RankOf(c, added.entry);
      return added;
    });
  }

  std::optional<Entry> FindRound(const std::string& round) override {
    if (round.empty()) return std::nullopt;
    return Use([&](Connection& c) -> std::optional<Entry> {
      auto e = Existing(c, round, "");
      if (e) e->rank = RankOf(c, *e);
      return e;
    });
  }

  std::vector<Entry> List(const Query& q) override {
    return Use([&](Connection& c) {
      Statement s(c, q.since ? TodaySqlite : AllTimeSql);
      s.Bind(TierName(q.tier)).Bind(ModeName(q.mode));
      if (q.since) s.Bind(*q.since);
      s.Bind(q.limit);
      std::vector<Entry> entries;
      while (s.Step()) {
        entries.push_back(ReadEntry(s));
        entries.back().rank = static_cast<std::int64_t>(entries.size());
      }
      return entries;
    });
  }

  std::optional<std::vector<std::uint8_t>> Replay(std::int64_t id) override {
    return Use([&](Connection& c) -> std::optional<std::vector<std::uint8_t>> {
      Statement s(c, "SELECT data FROM replays WHERE entry_id = ?");
      s.Bind(id);
      if (!s.Step()) return std::nullopt;
      return s.Blob(0);
    });
  }

  std::optional<Entry> FindEntry(std::int64_t id) override {
    return Use([&](Connection& c) -> std::optional<Entry> {
      Statement s(c, (std::string("SELECT ") + EntryColumns + " FROM entries WHERE id = ?"));
      s.Bind(id);
      if (!s.Step()) return std::nullopt;
      Entry e = ReadEntry(s);
      e.rank = RankOf(c, e);
      return e;
    });
  }

  std::int64_t EntryCount() override {
    return Use([&](Connection& c) {
      Statement s(c, EntryCountSql);
      s.Step();
      return s.Int(0);
    });
  }

 private:
  // The entry that holds this round, or (for a row stored before rounds
  // were read, which may hold none) this very file.
  static std::optional<Entry> Existing(Connection& c, const std::string& round, const std::string& sha256) {
    if (!round.empty()) {
      Statement s(c, (std::string("SELECT ") + EntryColumns + " FROM entries WHERE round = ?"));
      s.Bind(round);
      if (s.Step()) return ReadEntry(s);
    }
    if (!sha256.empty()) {
      Statement s(c, (std::string("SELECT ") + EntryColumns + " FROM entries WHERE sha256 = ?"));
      s.Bind(sha256);
      if (s.Step()) return ReadEntry(s);
    }
    return std::nullopt;
  }

  static Entry Insert(Connection& c, const NewEntry& n, const std::string& round) {
    Entry e{0, n.tier, n.name, n.score, n.mode, n.when, 0};
    {
      Statement s(c,
                  "INSERT INTO entries (tier, name, score, mode, created, sha256, round) VALUES (?, ?, ?, ?, ?, ?, ?)");
      s.Bind(TierName(n.tier)).Bind(n.name).Bind(n.score).Bind(ModeName(n.mode)).Bind(n.when);
      if (n.sha256.empty())
        s.BindNull();
      else
        s.Bind(n.sha256);
      if (round.empty())
        s.BindNull();
      else
        s.Bind(round);
      s.Step();
    }
    e.id = sqlite3_last_insert_rowid(c.db_);
    if (n.tier == Tier::Verified) {
      Statement s(c, "INSERT INTO replays (entry_id, data) VALUES (?, ?)");
      s.Bind(e.id).BindBlob(n.replay);
      s.Step();
    }
    {
      Statement s(c, CountScoreSql);
      s.Bind(TierName(n.tier)).Bind(ModeName(n.mode)).Bind(n.score);
      s.Step();
    }
    {
      Statement s(c, CountBucketSql);
      s.Bind(TierName(n.tier)).Bind(ModeName(n.mode)).Bind(n.score >> ScoreBucketShift);
      s.Step();
    }
    return e;
  }

  template <typename Work>
  std::invoke_result_t<Work, Connection&> Use(Work work) {
    auto lease = pool_.Borrow();
    try {
      return work(*lease);
    } catch (const DatabaseError&) {
      // The file may have gone or turned read-only under this connection:
      // the next request opens a fresh one.
      lease.MarkBroken();
      throw;
    }
  }

  void Migrate(Connection& c) {
    Transaction t(c, "BEGIN IMMEDIATE");
    c.Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    std::int64_t version = 0;
    {
      Statement s(c, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
      s.Step();
      version = s.Int(0);
    }
    const auto steps = SchemaSteps({"INTEGER PRIMARY KEY AUTOINCREMENT", "BLOB"});
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (SchemaVersionOfStep[i] > version) c.Exec(steps[i].c_str());
    }
    if (version < 2) {
      for (const auto& step : RoundStepsBefore()) c.Exec(step.c_str());
      FillRounds(c);
      for (const auto& step : RoundStepsAfter("WITHOUT ROWID")) c.Exec(step.c_str());
    }
    if (version < SchemaVersion) {
      Statement s(c, "INSERT INTO schema_version (version) VALUES (?)");
      s.Bind(SchemaVersion);
      s.Step();
    }
    t.Commit();
  }

  // In the order the entries came, so that of two files of one round the
  // first holds it; the unique index makes the later one's update a no-op.
  void FillRounds(Connection& c) {
    Statement read(c, "SELECT entry_id, data FROM replays ORDER BY entry_id");
    Statement write(c, "UPDATE OR IGNORE entries SET round = ? WHERE id = ?");
    while (read.Step()) {
      const std::string round = roundOf_(read.BlobView(1));
      if (round.empty()) continue;
      write.Bind(round).Bind(read.Int(0));
      write.Step();
      write.Reset();
    }
  }

  std::string path_;
  RoundReader roundOf_;
  ConnectionPool<Connection> pool_;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, RoundReader roundOf) {
  return std::make_unique<SqliteStore>(path, std::move(roundOf));
}

}  // namespace kirruvat::ranking
