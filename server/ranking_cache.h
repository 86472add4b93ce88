// The ranking as the page and the API show it, kept ready between
// changes: the page's eight tables rendered once, and the JSON of the
// score lists asked for, as immutable buffers that any number of answers
// can write out at once without a copy.
//
// An entry this server stored is put into the kept tables at once, with
// no query (the one who sent it sees it in the answer and in every view
// after). Every recheck interval at most, one reader counts the entries;
// when the count moved (another server sharing the database added one,
// or this server's own additions, which may rank beyond the kept rows),
// that reader reads the tables anew while the others go on with the ones
// kept. The turn of the UTC day, which empties the day's tables, and a
// start with no tables make every reader wait for the new ones; so does
// a database that failed a read, until one succeeds (its readers get the
// store's DatabaseError, the server's 503).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/page.h"
#include "server/store.h"

namespace kirruvat::ranking {

// One entry as the API shows it, in lists and alone.
nlohmann::json EntryJson(const Entry& e);
// The API's list of entries, as /api/scores answers it.
std::string ScoresJson(const std::vector<Entry>& entries);

class RankingCache {
 public:
  using WallClock = std::function<std::int64_t()>;  // seconds since 1970, UTC
  RankingCache(Store& store, std::chrono::milliseconds recheck = std::chrono::milliseconds(100),
               WallClock now = nullptr);
  RankingCache(const RankingCache&) = delete;
  RankingCache& operator=(const RankingCache&) = delete;
  ~RankingCache();

  // The page with no message, whole.
  std::shared_ptr<const std::string> Page();
  // The page with a form's outcome above the tables: the kept parts
  // around the message, put together for this one answer.
  std::string Page(const PageMessage& message);
  // /api/scores for one tier, mode, period (today: the current UTC day)
  // and limit (1 to 1000).
  std::shared_ptr<const std::string> Scores(Tier tier, Mode mode, bool today, int limit);
  // The same without ever asking the database, for the server's engine
  // threads: the kept tables even when they are due for a check, empty
  // when there are none for today (or, for scores, when the list asked
  // for is longer than the page's and not kept yet), and the caller then
  // asks the blocking ones elsewhere. checkDue is set for the one caller
  // that is to run CheckNow elsewhere, on a thread that may wait.
  std::shared_ptr<const std::string> PageIfReady(bool& checkDue);
  std::shared_ptr<const std::string> ScoresIfReady(Tier tier, Mode mode, bool today, int limit, bool& checkDue);
  void CheckNow();
  // The claimed check could not be run: the next caller claims it.
  void CheckLater();
  // This server stored a new entry (Store::Add said created): it is in
  // every table it ranks in from now on.
  void Added(const Entry& entry);

  // How many times the tables were read from the store, for tests and
  // benchmarks.
  std::int64_t Rebuilds() const;

 private:
  struct Snapshot;
  std::shared_ptr<const Snapshot> Current();
  std::shared_ptr<const Snapshot> Ready(bool& checkDue);
  bool ClaimCheck();
  std::shared_ptr<const Snapshot> Check(const std::shared_ptr<const Snapshot>& kept, std::int64_t day);
  std::shared_ptr<const std::string> ScoresOf(const std::shared_ptr<const Snapshot>& s, Tier tier, Mode mode,
                                              bool today, int limit, bool mayQuery);
  std::shared_ptr<const Snapshot> Rebuild(std::int64_t count, std::int64_t day);
  std::shared_ptr<Snapshot> Read(std::int64_t count, std::int64_t day);

  Store& Storage;
  const std::chrono::milliseconds Recheck;
  const WallClock Now;
  // One reader at a time reads the tables anew.
  std::mutex BuildMutex;
  // Guards what follows; held only to look or to swap, never for a query.
  mutable std::mutex Mutex;
  std::shared_ptr<const Snapshot> Latest;
  std::chrono::steady_clock::time_point Checked;
  bool Building = false;
  // This server's entries stored while a rebuild reads: they go into its
  // tables too, whether or not its reads saw them.
  std::vector<Entry> SinceBuild;
  std::int64_t RebuildCount = 0;
};

}  // namespace kirruvat::ranking
