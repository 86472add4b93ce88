// The ranking's store opened directly, on both back ends: rounds as the
// identity of a verified entry (also across a migration of entries stored
// before rounds were read), ranks from the counts, and two stores sharing
// one PostgreSQL database under concurrent adds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <pqxx/pqxx>
#include <thread>

#include "harness.h"
#include "server/schema.h"
#include "server/store.h"

namespace kirruvat::ranking {
namespace {

namespace fs = std::filesystem;
using testing::MakeTempDir;
using testing::PostgresCluster;

// The test verifier's replays: "round=R" names the round, the rest is free.
std::string RoundOf(std::span<const std::uint8_t> replay) {
  const std::string text(replay.begin(), replay.end());
  const auto at = text.find("round=");
  if (at == std::string::npos) return "";
  return text.substr(at + 6, text.find(' ', at) - at - 6);
}

NewEntry Verified(const std::string& name, std::int32_t score, const std::string& round,
                  const std::string& header = "") {
  NewEntry n;
  n.RankTier = Tier::Verified;
  n.Name = name;
  n.Score = score;
  n.When = 1766000000;
  const std::string file =
      "KVR-TEST-DOUBLE header=" + header + name + " round=" + round + " score=" + std::to_string(score);
  n.Replay.assign(file.begin(), file.end());
  n.Sha256 = RoundOfWholeFile(n.Replay);
  return n;
}

PostgresCluster& SharedCluster() {
  static PostgresCluster cluster;
  return cluster;
}

enum class Backend { Sqlite, Postgres };
void PrintTo(Backend backend, std::ostream* out) { *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL"); }

class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    Dir = MakeTempDir("kirruvat-store");
    if (GetParam() == Backend::Sqlite) {
      Url = "sqlite:" + (Dir / "ranking.db").string();
    } else {
      std::string name = std::string("s_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      Url = SharedCluster().CreateDatabase(name);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }
  std::unique_ptr<Store> Open() { return OpenStore(Url, RoundOf); }

  // Raw SQL on the database, as a server of the first schema would have
  // written it.
  void Exec(const std::string& sql) {
    if (GetParam() == Backend::Sqlite) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open((Dir / "ranking.db").c_str(), &db), SQLITE_OK);
      char* error = nullptr;
      const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
      const std::string message = error ? error : "";
      sqlite3_free(error);
      sqlite3_close(db);
      ASSERT_EQ(rc, SQLITE_OK) << message << " in " << sql;
    } else {
      pqxx::connection c(Url);
      pqxx::nontransaction(c).exec(sql);
    }
  }

  fs::path Dir;
  std::string Url;
};

// Every entry of a tier and mode, best first, as the all-time table lists
// them; each rank read from the counts must be its place in that list.
void ExpectRanksAgreeWithTheList(Store& store, Tier tier, Mode mode) {
  const auto list = store.List({tier, mode, std::nullopt, 1000});
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) {
      EXPECT_TRUE(list[i - 1].Score > list[i].Score ||
                  (list[i - 1].Score == list[i].Score && list[i - 1].Id < list[i].Id));
    }
  }
  if (tier != Tier::Verified) return;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // FindRound reads the rank the way Add does.
    const auto a = store.FindRound("r" + std::to_string(list[i].Id));
    if (!a) continue;
    EXPECT_EQ(a->Rank, static_cast<std::int64_t>(i + 1)) << "id " << list[i].Id << " score " << list[i].Score;
  }
}

TEST_P(StoreTest, ARoundIsOneEntryWhateverTheFileSays) {
  auto store = Open();
  EXPECT_FALSE(store->FindRound("r1"));
  const auto first = store->Add(Verified("Tolb", 5000, "r1"));
  EXPECT_TRUE(first.Created);
  EXPECT_EQ(first.Stored.Rank, 1);

  // The same round under another name, in another file's header: the
  // first entry, found before verification and by Add alike.
  const auto found = store->FindRound("r1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Id, first.Stored.Id);
  EXPECT_EQ(found->Name, "Tolb");
  EXPECT_EQ(found->Rank, 1);
  const auto again = store->Add(Verified("Someone else", 5000, "r1", "date=2027-01-01 "));
  EXPECT_FALSE(again.Created);
  EXPECT_EQ(again.Stored.Id, first.Stored.Id);
  EXPECT_EQ(again.Stored.Name, "Tolb");

  // A round given by the caller wins over the store's own reading.
  NewEntry given = Verified("Given", 100, "ignored");
  given.Round = "r1";
  EXPECT_FALSE(store->Add(given).Created);

  // Pass-word entries have no round: equal ones are all kept.
  NewEntry password;
  password.RankTier = Tier::Password;
  password.Name = "P";
  password.Score = 10;
  EXPECT_TRUE(store->Add(password).Created);
  EXPECT_TRUE(store->Add(password).Created);
  EXPECT_EQ(store->EntryCount(), 3);
  EXPECT_FALSE(store->FindRound(""));
  EXPECT_EQ(store->List({Tier::Verified, Mode::Normal, std::nullopt, 50}).size(), 1u);
}

TEST_P(StoreTest, RanksFromTheCountsMatchTheListAcrossBucketsAndTies) {
  auto store = Open();
  // Scores on both sides of bucket edges, ties inside and across them, a
  // negative and the largest score, added out of order.
  const std::int32_t scores[] = {1023, 1024, 0,    1023, 5000, 2047, 2048, 1024,  -1,   INT32_MAX,
                                 0,    5000, 1023, 3000, 1,    1024, 2047, 99999, 5000, -1025};
  std::map<std::int64_t, std::int64_t> rankAtAdd;
  for (const std::int32_t score : scores) {
    const auto before = store->EntryCount();
    // The round is named after the id it gets, so the check can find it.
    NewEntry n = Verified("n", score, "pending", std::to_string(before) + " ");
    n.Round = "r" + std::to_string(before + 1);
    const auto added = store->Add(n);
    ASSERT_TRUE(added.Created);
    ASSERT_EQ(added.Stored.Id, before + 1);
    rankAtAdd[added.Stored.Id] = added.Stored.Rank;
  }
  const auto list = store->List({Tier::Verified, Mode::Normal, std::nullopt, 1000});
  ASSERT_EQ(list.size(), std::size(scores));
  // Added last, an entry's rank at its add is its place then: later ones
  // can only push it down.
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_LE(rankAtAdd[list[i].Id], static_cast<std::int64_t>(i + 1));
  // The last add, -1025, is the lowest of all.
  EXPECT_EQ(rankAtAdd[static_cast<std::int64_t>(std::size(scores))], static_cast<std::int64_t>(std::size(scores)));
  ExpectRanksAgreeWithTheList(*store, Tier::Verified, Mode::Normal);
  // Another mode and tier keep counts of their own.
  NewEntry easy = Verified("e", 5, "easy1");
  easy.GameMode = Mode::Easy;
  EXPECT_EQ(store->Add(easy).Stored.Rank, 1);
}

// A database of the first schema, where two files of one round were
// ranked twice: after the migration the first of them holds the round,
// both keep their places, and the ranks count every entry.
TEST_P(StoreTest, MigrationReadsTheRoundsOfStoredReplays) {
  const bool sqlite = GetParam() == Backend::Sqlite;
  std::string v1;
  for (const auto& step : SchemaSteps(sqlite ? SchemaDialect{"INTEGER PRIMARY KEY AUTOINCREMENT", "BLOB"}
                                             : SchemaDialect{"BIGSERIAL PRIMARY KEY", "BYTEA"}))
    v1 += step + ";\n";
  v1 += "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (1);\n";
  const auto entry = [&](int id, const char* tier, int score, const std::string& file) {
    std::string sql = "INSERT INTO entries (id, tier, name, score, mode, created, sha256) VALUES (" +
                      std::to_string(id) + ", '" + tier + "', 'p" + std::to_string(id) + "', " + std::to_string(score) +
                      ", 'normal', 1766000000, " + (file.empty() ? "NULL" : "'" + file + "-digest'") + ");\n";
    if (!file.empty()) {
      sql += "INSERT INTO replays (entry_id, data) VALUES (" + std::to_string(id) + ", " +
             (sqlite ? "CAST('" + file + "' AS BLOB)" : "convert_to('" + file + "', 'UTF8')") + ");\n";
    }
    return sql;
  };
  v1 += entry(1, "verified", 300, "KVR-TEST-DOUBLE name=a round=X");
  v1 += entry(2, "verified", 500, "KVR-TEST-DOUBLE name=b round=X");
  v1 += entry(3, "verified", 400, "KVR-TEST-DOUBLE round=Y");
  v1 += entry(4, "password", 450, "");
  v1 += entry(5, "verified", 400, "not a replay the reader knows");
  if (!sqlite) v1 += "SELECT setval(pg_get_serial_sequence('entries', 'id'), 5);\n";
  Exec(v1);

  auto store = Open();
  const auto x = store->FindRound("X");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->Id, 1);
  EXPECT_EQ(x->Rank, 4);
  const auto y = store->FindRound("Y");
  ASSERT_TRUE(y);
  EXPECT_EQ(y->Rank, 2);
  EXPECT_EQ(store->List({Tier::Verified, Mode::Normal, std::nullopt, 50}).size(), 4u);
  EXPECT_EQ(store->EntryCount(), 5);

  const auto again = store->Add(Verified("c", 300, "X", "another header "));
  EXPECT_FALSE(again.Created);
  EXPECT_EQ(again.Stored.Id, 1);
  EXPECT_EQ(again.Stored.Rank, 4);
  const auto fresh = store->Add(Verified("d", 450, "Z"));
  EXPECT_TRUE(fresh.Created);
  EXPECT_EQ(fresh.Stored.Rank, 2);
  // A second start finds nothing left to migrate.
  store.reset();
  store = Open();
  EXPECT_EQ(store->EntryCount(), 6);
}

// Two stores on one PostgreSQL database, as two servers hold them, adding
// at once with ties and with every round sent to both: each round is one
// entry, and every rank read from the counts is the entry's place.
TEST(StorePostgres, TwoStoresAddingAtOnceShareOneRanking) {
  const std::string url = SharedCluster().CreateDatabase("s_two_stores");
  std::unique_ptr<Store> stores[2] = {OpenStore(url, RoundOf), OpenStore(url, RoundOf)};
  constexpr int Threads = 8, Rounds = 30;
  std::mutex mutex;
  std::map<std::string, std::int64_t> idOfRound;
  std::atomic<int> created = 0, conflicts = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      // Threads t and t ^ 1 send the same rounds, through different stores.
      for (int i = 0; i < Rounds; ++i) {
        const int n = (t / 2) * Rounds + i;
        const auto added =
            stores[t % 2]->Add(Verified("p" + std::to_string(t), (n * 37) % 50, "c" + std::to_string(n)));
        (added.Created ? created : conflicts)++;
        std::lock_guard lock(mutex);
        const auto [it, inserted] = idOfRound.emplace("c" + std::to_string(n), added.Stored.Id);
        if (!inserted) {
          EXPECT_EQ(it->second, added.Stored.Id);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(created, Threads / 2 * Rounds);
  EXPECT_EQ(conflicts, Threads / 2 * Rounds);
  EXPECT_EQ(stores[0]->EntryCount(), Threads / 2 * Rounds);
  const auto list = stores[1]->List({Tier::Verified, Mode::Normal, std::nullopt, 1000});
  ASSERT_EQ(list.size(), static_cast<std::size_t>(Threads / 2 * Rounds));
  std::map<std::int64_t, std::size_t> place;
  for (std::size_t i = 0; i < list.size(); ++i) place[list[i].Id] = i + 1;
  for (const auto& [round, id] : idOfRound) {
    const auto e = stores[0]->FindRound(round);
    ASSERT_TRUE(e) << round;
    EXPECT_EQ(e->Id, id);
    EXPECT_EQ(e->Rank, static_cast<std::int64_t>(place[id])) << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& backend) { return backend.param == Backend::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace
}  // namespace kirruvat::ranking
