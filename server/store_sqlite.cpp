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
    Db = db;
    if (rc != SQLITE_OK) Fail("cannot open " + path);
    // Waiting for another writer is bounded: past it the request gets 503.
    sqlite3_busy_timeout(Db, 5000);
    Exec("PRAGMA journal_mode = WAL");
    // Every commit reaches the disk before the answer goes out.
    Exec("PRAGMA synchronous = FULL");
    Exec("PRAGMA foreign_keys = ON");
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    for (auto& [sql, stmt] : Prepared) sqlite3_finalize(stmt);
    sqlite3_close_v2(Db);
  }

  // Statements are prepared once per connection and kept: the page runs
  // the same few queries over and over.
  sqlite3_stmt* Take(const char* sql) {
    const auto it = Prepared.find(sql);
    if (it != Prepared.end()) {
      sqlite3_stmt* stmt = it->second;
      Prepared.erase(it);
      return stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(Db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) Fail("prepare");
    return stmt;
  }
  void GiveBack(const char* sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (!Prepared.emplace(sql, stmt).second) sqlite3_finalize(stmt);
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw DatabaseError("sqlite: " + what + ": " + (Db ? sqlite3_errmsg(Db) : "out of memory"));
  }

  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errmsg(Db);
      sqlite3_free(error);
      throw DatabaseError(std::string("sqlite: ") + message);
    }
  }

  sqlite3* Db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> Prepared;
};

// One prepared statement with its parameters bound by position.
class Statement {
 public:
  Statement(Connection& c, std::string sql) : C(c), Sql(std::move(sql)), Stmt(c.Take(Sql.c_str())) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { C.GiveBack(Sql.c_str(), Stmt); }

  Statement& Bind(std::int64_t v) {
    Check(sqlite3_bind_int64(Stmt, ++Index, v));
    return *this;
  }
  Statement& Bind(const std::string& v) {
    Check(sqlite3_bind_text(Stmt, ++Index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindNull() {
    Check(sqlite3_bind_null(Stmt, ++Index));
    return *this;
  }
  Statement& BindBlob(const std::vector<std::uint8_t>& v) {
    Check(sqlite3_bind_blob(Stmt, ++Index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while a row is there.
  bool Step() {
    const int rc = sqlite3_step(Stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    C.Fail("step");
  }
  std::int64_t Int(int column) { return sqlite3_column_int64(Stmt, column); }
  std::string Text(int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(Stmt, column))) : std::string();
  }
  // For the next row of a statement run again: the same parameters bound
  // anew from the first.
  void Reset() {
    sqlite3_reset(Stmt);
    sqlite3_clear_bindings(Stmt);
    Index = 0;
  }
  // Valid until the next step.
  std::span<const std::uint8_t> BlobView(int column) {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(Stmt, column));
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(Stmt, column))};
  }
  std::vector<std::uint8_t> Blob(int column) {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(Stmt, column));
    return std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(Stmt, column));
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) C.Fail("bind");
  }
  Connection& C;
  std::string Sql;
  sqlite3_stmt* Stmt = nullptr;
  int Index = 0;
};

// Rolls back unless committed, also when a statement throws.
class Transaction {
 public:
  Transaction(Connection& c, const char* begin) : C(c) { C.Exec(begin); }
  ~Transaction() {
    if (Open) sqlite3_exec(C.Db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    C.Exec("COMMIT");
    Open = false;
  }

 private:
  Connection& C;
  bool Open = true;
};

Entry ReadEntry(Statement& s) {
  Entry e;
  e.Id = s.Int(0);
  e.RankTier = TierFromName(s.Text(1));
  e.Name = s.Text(2);
  e.Score = static_cast<std::int32_t>(s.Int(3));
  e.GameMode = ModeFromName(s.Text(4));
  e.When = s.Int(5);
  return e;
}

std::int64_t RankOf(Connection& c, const Entry& e) {
  Statement s(c, RankSql);
  s.Bind(TierName(e.RankTier)).Bind(ModeName(e.GameMode)).Bind(e.Score).Bind(e.Score >> ScoreBucketShift).Bind(e.Id);
  s.Step();
  return s.Int(0);
}

class SqliteStore final : public Store {
 public:
  SqliteStore(std::string path, RoundReader roundOf)
      : Path(std::move(path)),
        RoundOf(std::move(roundOf)),
        Pool([this] { return std::make_unique<Connection>(Path, false); }, MaxSqliteConnections) {
    Connection first(Path, true);
    Migrate(first);
  }

  Added Add(const NewEntry& n) override {
    return Use([&](Connection& c) {
      std::string round;
      if (n.RankTier == Tier::Verified) round = n.Round.empty() ? RoundOf(n.Replay) : n.Round;
      Added added;
      {
        Transaction t(c, "BEGIN IMMEDIATE");
        // A file deleted or renamed under the server would take every later
        // entry with it when the server stops: refuse to write into it.
        int moved = 0;
        if (sqlite3_file_control(c.Db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
          throw DatabaseError("sqlite: the database file was moved or deleted");
        if (auto existing = Existing(c, round, n.Sha256)) {
          added = Added{*existing, false};
        } else {
          added = Added{Insert(c, n, round), true};
          t.Commit();
        }
      }
      // Outside the writer's lock: other submissions commit meanwhile, and
      // the rank counts them as a page view then would.
      added.Stored.Rank = RankOf(c, added.Stored);
      return added;
    });
  }

  std::optional<Entry> FindRound(const std::string& round) override {
    if (round.empty()) return std::nullopt;
    return Use([&](Connection& c) -> std::optional<Entry> {
      auto e = Existing(c, round, "");
      if (e) e->Rank = RankOf(c, *e);
      return e;
    });
  }

  std::vector<Entry> List(const Query& q) override {
    return Use([&](Connection& c) {
      Statement s(c, q.Since ? TodaySqlite : AllTimeSql);
      s.Bind(TierName(q.RankTier)).Bind(ModeName(q.GameMode));
      if (q.Since) s.Bind(*q.Since);
      s.Bind(q.Limit);
      std::vector<Entry> entries;
      while (s.Step()) {
        entries.push_back(ReadEntry(s));
        entries.back().Rank = static_cast<std::int64_t>(entries.size());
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
    Entry e{0, n.RankTier, n.Name, n.Score, n.GameMode, n.When, 0};
    {
      Statement s(c,
                  "INSERT INTO entries (tier, name, score, mode, created, sha256, round) VALUES (?, ?, ?, ?, ?, ?, ?)");
      s.Bind(TierName(n.RankTier)).Bind(n.Name).Bind(n.Score).Bind(ModeName(n.GameMode)).Bind(n.When);
      if (n.Sha256.empty())
        s.BindNull();
      else
        s.Bind(n.Sha256);
      if (round.empty())
        s.BindNull();
      else
        s.Bind(round);
      s.Step();
    }
    e.Id = sqlite3_last_insert_rowid(c.Db);
    if (n.RankTier == Tier::Verified) {
      Statement s(c, "INSERT INTO replays (entry_id, data) VALUES (?, ?)");
      s.Bind(e.Id).BindBlob(n.Replay);
      s.Step();
    }
    {
      Statement s(c, CountScoreSql);
      s.Bind(TierName(n.RankTier)).Bind(ModeName(n.GameMode)).Bind(n.Score);
      s.Step();
    }
    {
      Statement s(c, CountBucketSql);
      s.Bind(TierName(n.RankTier)).Bind(ModeName(n.GameMode)).Bind(n.Score >> ScoreBucketShift);
      s.Step();
    }
    return e;
  }

  template <typename Work>
  std::invoke_result_t<Work, Connection&> Use(Work work) {
    auto lease = Pool.Borrow();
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
      const std::string round = RoundOf(read.BlobView(1));
      if (round.empty()) continue;
      write.Bind(round).Bind(read.Int(0));
      write.Step();
      write.Reset();
    }
  }

  std::string Path;
  RoundReader RoundOf;
  ConnectionPool<Connection> Pool;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, RoundReader roundOf) {
  return std::make_unique<SqliteStore>(path, std::move(roundOf));
}

}  // namespace kirruvat::ranking
