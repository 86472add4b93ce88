// The PostgreSQL back end, for a ranking served by several processes: the
// same schema and answers as the SQLite one. Each submission is one
// transaction; a replay sent to two servers at once is stored once, the
// second insert finding the first through the digest's unique key.
#include <pqxx/pqxx>
#include <type_traits>

#include "server/connection_pool.h"
#include "server/schema.h"
#include "server/store.h"

namespace kirruvat::ranking {

namespace {

// Every statement is bounded, so a stuck database cannot hold a request
// thread for ever.
std::unique_ptr<pqxx::connection> Connect(const std::string& url) {
  try {
    auto c = std::make_unique<pqxx::connection>(url);
    pqxx::nontransaction(*c).exec("SET statement_timeout = 5000");
    return c;
  } catch (const std::exception& e) {
    throw DatabaseError(std::string("postgresql: cannot connect: ") + e.what());
  }
}

Entry ReadEntry(const pqxx::row& r) {
  Entry e;
  e.id = r[0].as<std::int64_t>();
  e.tier = TierFromName(r[1].as<std::string>());
  e.name = r[2].as<std::string>();
  e.score = r[3].as<std::int32_t>();
  e.mode = ModeFromName(r[4].as<std::string>());
  e.when = r[5].as<std::int64_t>();
  return e;
}

std::int64_t RankOf(pqxx::work& w, const Entry& e) {
  const auto r = w.exec_params1(
      "SELECT COUNT(*) FROM entries WHERE tier = $1 AND mode = $2 AND (score > $3 OR (score = $3 AND id < $4))",
      TierName(e.tier), ModeName(e.mode), e.score, e.id);
  return r[0].as<std::int64_t>() + 1;
}

class PostgresStore final : public Store {
 public:
  explicit PostgresStore(std::string url)
      : url_(std::move(url)), pool_([this] { return Connect(url_); }, MaxPostgresConnections) {
    Use([](pqxx::connection& c) {
      Migrate(c);
      return 0;
    });
  }

  Added Add(const NewEntry& n) override {
    return Use([&](pqxx::connection& c) {
      pqxx::work w(c);
      Entry e{0, n.tier, n.name, n.score, n.mode, n.when, 0};
      if (n.tier == Tier::Verified) {
        // Waits for a concurrent insert of the same digest to finish, then
        // yields nothing when that one committed.
        const auto r = w.exec_params(
            "INSERT INTO entries (tier, name, score, mode, created, sha256) VALUES ($1, $2, $3, $4, $5, $6)"
            " ON CONFLICT (sha256) DO NOTHING RETURNING id",
            TierName(n.tier), n.name, n.score, ModeName(n.mode), n.when, n.sha256);
        if (r.empty()) {
          Entry existing = ReadEntry(
              w.exec_params1(std::string("SELECT ") + EntryColumns + " FROM entries WHERE sha256 = $1", n.sha256));
          existing.rank = RankOf(w, existing);
          w.commit();
          return Added{existing, false};
        }
        e.id = r[0][0].as<std::int64_t>();
        w.exec_params("INSERT INTO replays (entry_id, data) VALUES ($1, $2)", e.id,
                      pqxx::binarystring(n.replay.data(), n.replay.size()));
      } else {
        e.id = w.exec_params1(
                    "INSERT INTO entries (tier, name, score, mode, created, sha256) VALUES ($1, $2, $3, $4, $5, NULL)"
                    " RETURNING id",
                    TierName(n.tier), n.name, n.score, ModeName(n.mode), n.when)[0]
                   .as<std::int64_t>();
      }
      e.rank = RankOf(w, e);
      w.commit();
      return Added{e, true};
    });
  }

  std::vector<Entry> List(const Query& q) override {
    return Use([&](pqxx::connection& c) {
      pqxx::read_transaction w(c);
      const auto r = w.exec_params(std::string("SELECT ") + EntryColumns +
                                       " FROM entries WHERE tier = $1 AND mode = $2 AND created >= $3"
                                       " ORDER BY score DESC, id LIMIT $4",
                                   TierName(q.tier), ModeName(q.mode), q.since.value_or(INT64_MIN), q.limit);
      std::vector<Entry> entries;
      for (const auto& row : r) {
        entries.push_back(ReadEntry(row));
        entries.back().rank = static_cast<std::int64_t>(entries.size());
      }
      return entries;
    });
  }

  std::optional<std::vector<std::uint8_t>> Replay(std::int64_t id) override {
    return Use([&](pqxx::connection& c) -> std::optional<std::vector<std::uint8_t>> {
      pqxx::read_transaction w(c);
      const auto r = w.exec_params("SELECT data FROM replays WHERE entry_id = $1", id);
      if (r.empty()) return std::nullopt;
      const pqxx::binarystring data(r[0][0]);
      return std::vector<std::uint8_t>(data.begin(), data.end());
    });
  }

 private:
  template <typename Work>
  std::invoke_result_t<Work, pqxx::connection&> Use(Work work) {
    auto lease = pool_.Borrow();
    try {
      return work(*lease);
    } catch (const pqxx::failure& e) {
      // A server restart or a lost link leaves the connection unusable:
      // the next request opens a new one.
      lease.MarkBroken();
      throw DatabaseError(std::string("postgresql: ") + e.what());
    }
  }

  // Servers starting together take turns: the advisory lock serialises
  // their migrations.
  static void Migrate(pqxx::connection& c) {
    pqxx::work w(c);
    w.exec("SELECT pg_advisory_xact_lock(736542301)");
    w.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const auto version = w.exec1("SELECT COALESCE(MAX(version), 0) FROM schema_version")[0].as<int>();
    const auto steps = SchemaSteps({"BIGSERIAL PRIMARY KEY", "BYTEA"});
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (SchemaVersionOfStep[i] > version) w.exec(steps[i]);
    }
    if (version < SchemaVersion) w.exec_params("INSERT INTO schema_version (version) VALUES ($1)", SchemaVersion);
    w.commit();
  }

  std::string url_;
  ConnectionPool<pqxx::connection> pool_;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& url) { return std::make_unique<PostgresStore>(url); }

}  // namespace kirruvat::ranking
