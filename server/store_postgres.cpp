// The PostgreSQL back end, for a ranking served by several processes: the
// same schema and answers as the SQLite one. Each submission is one
// transaction; a round sent to two servers at once is stored once, the
// second insert finding the first through the round's unique key.
#include <pqxx/pqxx>
#include <type_traits>

#include "server/connection_pool.h"
#include "server/schema.h"
#include "server/store.h"

namespace kirruvat::ranking {

namespace {

// Every statement is bounded, so a stuck database cannot hold a request
// thread for ever.
//
// The store's statements are prepared on every connection, so that a
// page's or a submission's queries are planned once per connection, not
// on every call (planning cost more than running them). libpqxx sends a
// statement to the server on its first use, after the migration.
std::unique_ptr<pqxx::connection> Connect(const std::string& url) {
  try {
    auto c = std::make_unique<pqxx::connection>(url);
    pqxx::nontransaction(*c).exec("SET statement_timeout = 5000");
    c->prepare("rank", PostgresParameters(RankSql));
    c->prepare("all_time", PostgresParameters(AllTimeSql));
    c->prepare("today", TodayPostgres);
    c->prepare("existing", std::string("SELECT ") + EntryColumns +
                               " FROM entries WHERE round = $1 OR sha256 = $2 ORDER BY round = $1 DESC LIMIT 1");
    c->prepare("insert",
               "INSERT INTO entries (tier, name, score, mode, created, sha256, round)"
               " VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING RETURNING id");
    c->prepare("insert_replay", "INSERT INTO replays (entry_id, data) VALUES ($1, $2)");
    c->prepare("count_score", PostgresParameters(CountScoreSql));
    c->prepare("count_bucket", PostgresParameters(CountBucketSql));
    c->prepare("entry_count", EntryCountSql);
    c->prepare("replay", "SELECT data FROM replays WHERE entry_id = $1");
    return c;
  } catch (const std::exception& e) {
    throw DatabaseError(std::string("postgresql: cannot connect: ") + e.what());
  }
}

Entry ReadEntry(const pqxx::row& r) {
  Entry e;
  e.Id = r[0].as<std::int64_t>();
  e.RankTier = TierFromName(r[1].as<std::string>());
  e.Name = r[2].as<std::string>();
  e.Score = r[3].as<std::int32_t>();
  e.GameMode = ModeFromName(r[4].as<std::string>());
  e.When = r[5].as<std::int64_t>();
  return e;
}

template <typename Transaction>
std::int64_t RankOf(Transaction& w, const Entry& e) {
  return w
      .exec_prepared1("rank", TierName(e.RankTier), ModeName(e.GameMode), e.Score, e.Score >> ScoreBucketShift, e.Id)[0]
      .template as<std::int64_t>();
}

// The entry that holds this round, or (for a row stored before rounds
// were read, which may hold none) this very file.
template <typename Transaction>
std::optional<Entry> Existing(Transaction& w, const std::string& round, const std::string& sha256) {
  const auto r = w.exec_prepared("existing", round.empty() ? std::optional<std::string>() : std::optional(round),
                                 sha256.empty() ? std::optional<std::string>() : std::optional(sha256));
  if (r.empty()) return std::nullopt;
  return ReadEntry(r[0]);
}

class PostgresStore final : public Store {
 public:
  PostgresStore(std::string url, RoundReader roundOf)
      : Url(std::move(url)),
        RoundOf(std::move(roundOf)),
        Pool([this] { return Connect(Url); }, MaxPostgresConnections) {
    Use([this](pqxx::connection& c) {
      Migrate(c);
      return 0;
    });
  }

  Added Add(const NewEntry& n) override {
    return Use([&](pqxx::connection& c) {
      Added added;
      std::string round;
      if (n.RankTier == Tier::Verified) round = n.Round.empty() ? RoundOf(n.Replay) : n.Round;
      {
        pqxx::work w(c);
        Entry e{0, n.RankTier, n.Name, n.Score, n.GameMode, n.When, 0};
        // Waits for a concurrent insert of the same round (or file) to
        // finish, then yields nothing when that one committed.
        const auto r = w.exec_prepared("insert", TierName(n.RankTier), n.Name, n.Score, ModeName(n.GameMode), n.When,
                                       n.Sha256.empty() ? std::optional<std::string>() : std::optional(n.Sha256),
                                       round.empty() ? std::optional<std::string>() : std::optional(round));
        if (r.empty()) {
          const auto existing = Existing(w, round, n.Sha256);
          if (!existing) throw DatabaseError("postgresql: an entry in the way of a new one is not there");
          added = Added{*existing, false};
        } else {
          e.Id = r[0][0].as<std::int64_t>();
          if (n.RankTier == Tier::Verified)
            w.exec_prepared("insert_replay", e.Id, pqxx::binarystring(n.Replay.data(), n.Replay.size()));
          // Last, so that the rows every submission of this score updates
          // are held only until the commit that follows.
          w.exec_prepared("count_score", TierName(n.RankTier), ModeName(n.GameMode), n.Score);
          w.exec_prepared("count_bucket", TierName(n.RankTier), ModeName(n.GameMode), n.Score >> ScoreBucketShift);
          w.commit();
          added = Added{e, true};
        }
      }
      // After the commit, holding no row: the rank counts whatever other
      // servers committed meanwhile, as a page view then would.
      pqxx::nontransaction read(c);
      added.Stored.Rank = RankOf(read, added.Stored);
      return added;
    });
  }

  std::optional<Entry> FindRound(const std::string& round) override {
    if (round.empty()) return std::nullopt;
    return Use([&](pqxx::connection& c) -> std::optional<Entry> {
      // Reads of one statement each need no transaction around them (a
      // BEGIN and a COMMIT would triple the round trips).
      pqxx::nontransaction w(c);
      auto e = Existing(w, round, "");
      if (e) e->Rank = RankOf(w, *e);
      return e;
    });
  }

  std::vector<Entry> List(const Query& q) override {
    return Use([&](pqxx::connection& c) {
      pqxx::nontransaction w(c);
      const auto r = q.Since ? w.exec_prepared("today", TierName(q.RankTier), ModeName(q.GameMode), *q.Since, q.Limit)
                             : w.exec_prepared("all_time", TierName(q.RankTier), ModeName(q.GameMode), q.Limit);
      std::vector<Entry> entries;
      for (const auto& row : r) {
        entries.push_back(ReadEntry(row));
        entries.back().Rank = static_cast<std::int64_t>(entries.size());
      }
      return entries;
    });
  }

  std::optional<std::vector<std::uint8_t>> Replay(std::int64_t id) override {
    return Use([&](pqxx::connection& c) -> std::optional<std::vector<std::uint8_t>> {
      pqxx::nontransaction w(c);
      const auto r = w.exec_prepared("replay", id);
      if (r.empty()) return std::nullopt;
      const pqxx::binarystring data(r[0][0]);
      return std::vector<std::uint8_t>(data.begin(), data.end());
    });
  }

  std::int64_t EntryCount() override {
    return Use([&](pqxx::connection& c) {
      pqxx::nontransaction w(c);
      return w.exec_prepared1("entry_count")[0].as<std::int64_t>();
    });
  }

 private:
  template <typename Work>
  std::invoke_result_t<Work, pqxx::connection&> Use(Work work) {
    auto lease = Pool.Borrow();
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
  // their migrations. A migration that reads every replay of a large
  // ranking takes longer than any request may, and so may the wait for
  // it: neither is bounded by the statement timeout.
  void Migrate(pqxx::connection& c) {
    pqxx::work w(c);
    w.exec("SET LOCAL statement_timeout = 0");
    w.exec("SELECT pg_advisory_xact_lock(736542301)");
    w.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const auto version = w.exec1("SELECT COALESCE(MAX(version), 0) FROM schema_version")[0].as<int>();
    const auto steps = SchemaSteps({"BIGSERIAL PRIMARY KEY", "BYTEA"});
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (SchemaVersionOfStep[i] > version) w.exec(steps[i]);
    }
    if (version < 2) {
      for (const auto& step : RoundStepsBefore()) w.exec(step);
      FillRounds(w);
      for (const auto& step : RoundStepsAfter("WITH (fillfactor = 50)")) w.exec(step);
      // The planner's figures for the new column and tables, before the
      // first query plans with them.
      w.exec("ANALYZE entries");
      w.exec("ANALYZE score_counts");
      w.exec("ANALYZE bucket_counts");
    }
    if (version < SchemaVersion) w.exec_params("INSERT INTO schema_version (version) VALUES ($1)", SchemaVersion);
    w.commit();
  }

  // The replays are read in pages by id and their rounds gathered in a
  // table of this transaction's own, then set in one statement that gives
  // each round to its first entry (two files of one round may have been
  // ranked before rounds were known).
  void FillRounds(pqxx::work& w) {
    w.exec("CREATE TEMPORARY TABLE read_rounds (id BIGINT NOT NULL, round TEXT NOT NULL) ON COMMIT DROP");
    constexpr int Page = 2000;
    std::int64_t after = 0;
    for (;;) {
      const auto r = w.exec_params("SELECT entry_id, data FROM replays WHERE entry_id > $1 ORDER BY entry_id LIMIT $2",
                                   after, Page);
      if (r.empty()) break;
      std::string values;
      for (const auto& row : r) {
        after = row[0].as<std::int64_t>();
        const pqxx::binarystring data(row[1]);
        const std::string round = RoundOf(std::span<const std::uint8_t>(data.data(), data.size()));
        if (round.empty()) continue;
        values += values.empty() ? "(" : ", (";
        // Escaped for a quoted literal: the reader's text is not trusted.
        values += std::to_string(after);
        values += ", '";
        values += w.esc(round);
        values += "')";
      }
      if (!values.empty()) w.exec("INSERT INTO read_rounds (id, round) VALUES " + values);
    }
    w.exec(
        "UPDATE entries SET round = first.round"
        " FROM (SELECT DISTINCT ON (round) id, round FROM read_rounds ORDER BY round, id) first"
        " WHERE entries.id = first.id");
  }

  std::string Url;
  RoundReader RoundOf;
  ConnectionPool<pqxx::connection> Pool;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& url, RoundReader roundOf) {
  return std::make_unique<PostgresStore>(url, std::move(roundOf));
}

}  // namespace kirruvat::ranking
