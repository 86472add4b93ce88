// kirruvat-ranking-store-bench: the ranking's store alone, without HTTP, at
// the sizes a popular ranking reaches.
//   kirruvat-ranking-store-bench DB_URL [--fill N] [--today N] [--seconds S] [--threads T]
// --fill brings the database to N entries with bulk SQL (no per-entry
// round trip; a 10 M ranking in minutes), spread over the two tiers and
// modes, over the past three years, with --today of them in the current
// UTC day. Then it times, each phase bounded in count and in time:
// building the page's eight tables, the API's default list, adds one at a
// time (with the rank in the answer), adds from T threads at once, and
// the rank of entries already there.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <pqxx/pqxx>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/ranking_cache.h"
#include "server/schema.h"
#include "server/store.h"

namespace {

using namespace kirruvat::ranking;
using Clock = std::chrono::steady_clock;

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }
// The second modulo keeps the remainder from 0 to 86399 even for a time before 1970: 90000 gives
// 86400, and -1 gives -86400, where a single modulo would round up to 0.
std::int64_t StartOfUtcDay(std::int64_t t) { return t - ((t % 86400) + 86400) % 86400; }

// The test verifier's reading of its replay lines: the round is R of round=R.
std::string RoundOf(std::span<const std::uint8_t> replay) {
  const std::string text(replay.begin(), replay.end());
  const auto at = text.find("round=");
  if (at == std::string::npos) return "";
  // The 6 is the length of "round=". In "x round=b1 y" the key is at 2 and the space at 10, so 10
  // - 2 - 6 = 2 characters, "b1", are taken. Without a space after it find returns npos, the
  // length comes out huge, and substr stops at the end of the text.
  return text.substr(at + 6, text.find(' ', at) - at - 6);
}

// The same replay line the test verifier reads: its round is R.
std::string FillReplay(std::int64_t score, const std::string& round) {
  // The round comes last, so RoundOf reads from "round=" to the end of the line. A round with a
  // space in it would be cut short there.
  return "KVR-TEST-DOUBLE score=" + std::to_string(score) + " mode=normal result=ok round=" + round;
}

// The bulk insert, in each back end's dialect. Ids follow the existing
// ones; score, tier, mode and time come from a hash of the id, so a fill
// is the same on both back ends.
void Fill(const std::string& url, std::int64_t target, std::int64_t today) {
  // The target is the total wanted, not the number to add. The row count found below doubles as
  // the highest id, so new ids run from have + 1 to target and the existing ids must run from 1
  // without gaps.
  const std::int64_t now = Now(), dayStart = StartOfUtcDay(now);
  const std::int64_t threeYears = 3 * 365 * 86400;
  // tier: ids ending 0-5 verified; mode: 0-3 and 6-7 normal.
  char values[1024];
  if (url.starts_with("sqlite:")) {
    sqlite3* db = nullptr;
    if (sqlite3_open(url.substr(7).c_str(), &db) != SQLITE_OK) throw std::runtime_error("open");
    const auto exec = [&](const std::string& sql) {
      char* error = nullptr;
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        throw std::runtime_error(std::string("sqlite: ") + (error ? error : "?") + " in " + sql.substr(0, 80));
    };
    std::int64_t have = 0;
    sqlite3_exec(
        db, "SELECT COUNT(*) FROM entries",
        [](void* out, int, char** v, char**) {
          *static_cast<std::int64_t*>(out) = std::stoll(v[0]);
          return 0;
        },
        &have, nullptr);
    // The recursive query below yields its first id before it tests the limit, so it must not
    // start when nothing is left to add. The comma expression closes the database and returns void
    // in one statement.
    if (have >= target) return sqlite3_close(db), void();
    // No waiting for the disk during the bulk load; a power cut could damage the database file.
    // SQLite refuses this change inside a transaction, so it comes before BEGIN, and it ends with
    // this connection.
    exec("PRAGMA synchronous = OFF");
    // A negative cache size counts KiB, so this allows about 4 GB of pages.
    exec("PRAGMA cache_size = -4000000");
    exec("BEGIN");
    // h: a 31-bit hash of the id (splitmix-like multiply and shift).
    std::snprintf(values, sizeof values,
                  "WITH RECURSIVE seq(i) AS (SELECT %lld UNION ALL SELECT i + 1 FROM seq WHERE i < %lld),"
                  " h(i, v) AS (SELECT i, ((i * 2654435761) %% 4294967291) FROM seq)"
                  " INSERT INTO entries (id, tier, name, score, mode, created, sha256, round)"
                  " SELECT i, CASE WHEN i %% 10 < 6 THEN 'verified' ELSE 'password' END, 'p' || i, v %% 200000,"
                  " CASE WHEN i %% 10 IN (4, 5, 8, 9) THEN 'easy' ELSE 'normal' END,"
                  " CASE WHEN i > %lld THEN %lld + v %% %lld ELSE %lld - 1 - v %% %lld END,"
                  " CASE WHEN i %% 10 < 6 THEN printf('%%064x', i) END,"
                  " CASE WHEN i %% 10 < 6 THEN 'fill' || i END FROM h",
                  static_cast<long long>(have + 1), static_cast<long long>(target),
                  static_cast<long long>(target - today), static_cast<long long>(dayStart),
                  static_cast<long long>(std::max<std::int64_t>(1, now - dayStart)), static_cast<long long>(dayStart),
                  static_cast<long long>(threeYears));
    // Id 1 hashes to 2654435761 and so scores 35761, the remainder by 200000. The last `today` ids
    // up to target fall in the current day: with target 1000 and today 100, ids 901 to 1000, or
    // only the 50 new ones if 950 were there already. The rest fall in the three years before
    // midnight. The max with 1 avoids a modulo by zero at midnight itself.
    exec(values);
    std::snprintf(values, sizeof values,
                  "INSERT INTO replays (entry_id, data) SELECT id, CAST('KVR-TEST-DOUBLE score=' || score ||"
                  " ' mode=' || mode || ' result=ok round=fill' || id AS BLOB) FROM entries"
                  " WHERE id > %lld AND tier = 'verified'",
                  static_cast<long long>(have));
    // Only the verified entries just added get a replay. Its text ends in the same fill round that
    // the entry's row holds, so RoundOf and the column agree.
    exec(values);
    exec("UPDATE sqlite_sequence SET seq = (SELECT MAX(id) FROM entries) WHERE name = 'entries'");
    // The bulk insert wrote to entries directly, so both count tables are emptied and built anew
    // from CountSteps. Being inside the transaction, other connections see the new entries and
    // their counts together.
    exec("DELETE FROM score_counts");
    exec("DELETE FROM bucket_counts");
    for (const auto& step : CountSteps()) exec(step);
    exec("COMMIT");
    exec("ANALYZE");
    sqlite3_close(db);
    return;
  }
  pqxx::connection c(url);
  // Each statement commits by itself, because PostgreSQL refuses VACUUM inside a transaction
  // block. A failure half-way therefore leaves the earlier statements in place.
  pqxx::nontransaction w(c);
  const auto have = w.exec1("SELECT COUNT(*) FROM entries")[0].as<std::int64_t>();
  if (have >= target) return;
  w.exec("SET synchronous_commit = off");
  w.exec("SET maintenance_work_mem = '1GB'");
  // The same rows as in the SQLite branch, but the id range stands at the end of this statement,
  // so its two arguments come last instead of first.
  std::snprintf(values, sizeof values,
                "INSERT INTO entries (id, tier, name, score, mode, created, sha256, round)"
                " SELECT i, CASE WHEN i %% 10 < 6 THEN 'verified' ELSE 'password' END, 'p' || i, v %% 200000,"
                " CASE WHEN i %% 10 IN (4, 5, 8, 9) THEN 'easy' ELSE 'normal' END,"
                " CASE WHEN i > %lld THEN %lld + v %% %lld ELSE %lld - 1 - v %% %lld END,"
                " CASE WHEN i %% 10 < 6 THEN lpad(to_hex(i), 64, '0') END,"
                " CASE WHEN i %% 10 < 6 THEN 'fill' || i END"
                " FROM (SELECT i, (i * 2654435761) %% 4294967291 AS v FROM generate_series(%lld::bigint, %lld) i) h",
                static_cast<long long>(target - today), static_cast<long long>(dayStart),
                static_cast<long long>(std::max<std::int64_t>(1, now - dayStart)), static_cast<long long>(dayStart),
                static_cast<long long>(threeYears), static_cast<long long>(have + 1), static_cast<long long>(target));
  w.exec(values);
  std::snprintf(values, sizeof values,
                "INSERT INTO replays (entry_id, data) SELECT id, convert_to('KVR-TEST-DOUBLE score=' || score ||"
                " ' mode=' || mode || ' result=ok round=fill' || id, 'UTF8') FROM entries"
                " WHERE id > %lld AND tier = 'verified'",
                static_cast<long long>(have));
  w.exec(values);
  // Inserting explicit ids does not advance a PostgreSQL sequence. Without this the next ordinary
  // add would be given an id already taken.
  w.exec("SELECT setval(pg_get_serial_sequence('entries', 'id'), (SELECT MAX(id) FROM entries))");
  w.exec("DELETE FROM score_counts");
  w.exec("DELETE FROM bucket_counts");
  for (const auto& step : CountSteps()) w.exec(step);
  w.exec("VACUUM ANALYZE entries");
  w.exec("VACUUM ANALYZE replays");
}

struct Figure {
  long Count = 0;
  double Seconds = 0;
};

// The time per call is elapsed time over count: 500 calls in 2 s print as 250.0 /s and 4.000 ms
// each. With no calls the divisor is held at 1.
void Print(const char* what, const Figure& f) {
  std::printf("  %-44s %8ld in %6.2f s: %10.1f /s, %9.3f ms each\n", what, f.Count, f.Seconds, f.Count / f.Seconds,
              1000 * f.Seconds / std::max(1L, f.Count));
  // Shows each result before the next phase starts, even when the output goes to a pipe.
  std::fflush(stdout);
}

// Runs work until `count` times or `seconds` have passed, whichever is first.
template <typename Work>
Figure Time(long count, double seconds, Work work) {
  Figure f;
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration<double>(seconds);
  // The limits are checked only between calls, so a slow call runs past the deadline and its whole
  // time still counts. The clock reading is part of the figure too, which matters for very short
  // calls.
  while (f.Count < count && Clock::now() < until) {
    work(f.Count);
    ++f.Count;
  }
  f.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: kirruvat-ranking-store-bench DB_URL [--fill N] [--today N] [--seconds S] [--threads T]\n";
    return 2;
  }
  const std::string url = argv[1];
  std::int64_t fill = 0, today = 2000;
  double seconds = 5;
  int threads = 8;
  // Options are read in pairs; a last key without a value and unknown keys are ignored.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--fill") fill = std::stoll(value);
    if (key == "--today") today = std::stoll(value);
    if (key == "--seconds") seconds = std::stod(value);
    if (key == "--threads") threads = std::stoi(value);
  }
  try {
    auto start = Clock::now();
    auto store = OpenStore(url, RoundOf);
    std::printf("open (and migrate): %.2f s\n", std::chrono::duration<double>(Clock::now() - start).count());
    if (fill > 0) {
      // The first opening has prepared the tables Fill writes to. The store is let go before Fill
      // opens its own connection, and opened again on the filled database for the timing.
      store.reset();
      start = Clock::now();
      Fill(url, fill, today);
      std::printf("fill to %lld entries: %.1f s\n", static_cast<long long>(fill),
                  std::chrono::duration<double>(Clock::now() - start).count());
      store = OpenStore(url, RoundOf);
    }
    const std::int64_t dayStart = StartOfUtcDay(Now());

    // One count is a whole page, 2 tiers x 2 modes x 2 periods, so the time printed is for eight
    // lists together.
    Print("page: the eight tables of 20", Time(100000, seconds, [&](long) {
            for (const Tier tier : {Tier::Verified, Tier::Password})
              for (const Mode mode : {Mode::Normal, Mode::Easy})
                for (const bool isToday : {true, false})
                  store->List({tier, mode, isToday ? std::optional(dayStart) : std::nullopt, 20});
          }));
    Print("list: verified normal all-time, 50", Time(100000, seconds, [&](long) {
            store->List({Tier::Verified, Mode::Normal, std::nullopt, 50});
          }));
    Print("list: password easy today, 50", Time(100000, seconds, [&](long) {
            store->List({Tier::Password, Mode::Easy, dayStart, 50});
          }));

    std::mt19937 random(static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    const std::int64_t entries = store->EntryCount();
    long found = 0, deepestFound = 0;
    Print("rank of an entry already there (FindRound)", Time(100000, seconds, [&](long) {
            // Verified ids end in 0-5.
            std::int64_t id = 1 + static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(entries));
            // Moves a password id to a verified one: 6 becomes 2 and 9 becomes 5. Entries not made
            // by Fill have no such round, so they are timed as misses and left out of `found`.
            id -= id % 10 >= 6 ? 4 : 0;
            if (const auto e = store->FindRound("fill" + std::to_string(id))) {
              ++found;
              deepestFound = std::max<long>(deepestFound, e->Rank);
            }
          }));
    std::printf("    (%ld found, deepest rank %ld)\n", found, deepestFound);
    {
      RankingCache cache(*store);
      // Called once untimed, so that a first build of the page stays out of the figures.
      cache.Page();
      Print("cache: this server's new entry, then a view", Time(1000000, seconds, [&](long i) {
              // Entries of their own, each ranked first: the kept tables
              // change every time.
              Entry e{1000000000 + i, Tier::Verified, "cached", 300000 + static_cast<std::int32_t>(i),
                      Mode::Normal,   Now(),          0};
              // Scores from 300000 up lie above the 0 to 199999 that Fill and newEntry give, and
              // each is higher than the last.
              cache.Added(e);
              cache.Page();
            }));
      Print("cache: page between changes", Time(10000000, seconds, [&](long) { cache.Page(); }));
      Print("cache: /api/scores default between changes",
            Time(10000000, seconds, [&](long) { cache.Scores(Tier::Verified, Mode::Normal, false, 50); }));
    }

    // The time in seconds keeps this run's rounds apart from those of earlier runs, whose entries
    // stay in the database; the prefixes b and c keep the two add phases apart.
    const std::string tag = std::to_string(Now());
    // The random number is passed in, so each thread can use a generator of its own; the lambda
    // itself only reads shared data.
    const auto newEntry = [&](std::uint32_t r, const std::string& round) {
      NewEntry n;
      n.RankTier = Tier::Verified;
      n.Name = "bench";
      n.Score = static_cast<std::int32_t>(r % 200000);
      n.When = Now();
      n.Sha256 = round;
      const std::string replay = FillReplay(n.Score, round);
      n.Replay.assign(replay.begin(), replay.end());
      return n;
    };
    long deepest = 0;
    Print("add, one at a time (rank in the answer)", Time(2000, seconds, [&](long i) {
            const auto added = store->Add(newEntry(random(), "b" + tag + "-" + std::to_string(i)));
            deepest = std::max<long>(deepest, added.Stored.Rank);
          }));
    std::printf("    (deepest rank answered: %ld)\n", deepest);
    {
      std::atomic<long> done = 0, failed = 0;
      const auto begin = Clock::now();
      const auto until = begin + std::chrono::duration<double>(seconds);
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value, since the loop changes it while the threads run.
        pool.emplace_back([&, t] {
          std::mt19937 r(static_cast<unsigned>(t) * 7919u + static_cast<unsigned>(Now()));
          for (long i = 0; i < 20000 && Clock::now() < until; ++i) {
            try {
              store->Add(newEntry(r(), "c" + tag + "-" + std::to_string(t) + "-" + std::to_string(i)));
              ++done;
            } catch (const DatabaseError&) {
              // Busy past the store's bounded wait: the server's 503.
              ++failed;
            }
          }
        });
      }
      for (auto& t : pool) t.join();
      // Taken after the joins, so adds still running at the deadline count in both figures. The
      // time each is elapsed time over all threads' adds: with 8 threads, 1 ms each means about 8
      // ms per call.
      Figure f{done.load(), std::chrono::duration<double>(Clock::now() - begin).count()};
      const std::string label = "add, " + std::to_string(threads) + " threads at once";
      Print(label.c_str(), f);
      if (failed > 0) std::printf("    (%ld adds failed: the database stayed busy)\n", failed.load());
    }
  } catch (const std::exception& e) {
    std::cerr << "store bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
