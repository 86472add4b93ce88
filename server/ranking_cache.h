// The ranking as the page and the API show it, kept ready between
// changes: the page's eight tables rendered once, and the JSON of the
// score lists asked for, as immutable buffers that any number of answers
// can write out at once without a copy. A new entry of this server makes
// the next read rebuild them (one set of queries per change, not per
// view); so does the turn of the UTC day, which empties the day's tables,
// and an entry another server sharing the database added, which a cheap
// count of the entries finds at most one recheck interval later.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "server/page.h"
#include "server/store.h"

namespace kirruvat::ranking {

// The API's list of entries, as /api/scores answers it.
std::string ScoresJson(const std::vector<Entry>& entries);

class RankingCache {
 public:
  using WallClock = std::function<std::int64_t()>;  // seconds since 1970, UTC
  // recheck: how old the tables may grow before the entries are counted
  // again for another server's additions.
  RankingCache(Store& store, bool fontServed, std::chrono::milliseconds recheck = std::chrono::milliseconds(100),
               WallClock now = nullptr);
  RankingCache(const RankingCache&) = delete;
  RankingCache& operator=(const RankingCache&) = delete;

  // The page with no message, whole.
  std::shared_ptr<const std::string> Page();
  // The page with a form's outcome above the tables: the kept parts
  // around the message, put together for this one answer.
  std::string Page(const PageMessage& message);
  // /api/scores for one tier, mode, period (today: the current UTC day)
  // and limit (1 to 1000).
  std::shared_ptr<const std::string> Scores(Tier tier, Mode mode, bool today, int limit);
  // This server stored a new entry: the next read shows it.
  void Changed() { generation_.fetch_add(1, std::memory_order_release); }

  // How many times the tables were read from the store, for tests and
  // benchmarks.
  std::int64_t Rebuilds() const { return rebuilds_.load(std::memory_order_relaxed); }

 private:
  struct Snapshot;
  // Throws DatabaseError as the store does; the tables then stay to be
  // rebuilt by the next read.
  std::shared_ptr<const Snapshot> Current();
  std::shared_ptr<const Snapshot> Build(std::uint64_t generation, std::int64_t count, std::int64_t day);

  Store& store_;
  const bool fontServed_;
  const std::chrono::milliseconds recheck_;
  const WallClock now_;
  std::atomic<std::uint64_t> generation_ = 0;
  std::atomic<std::int64_t> rebuilds_ = 0;
  std::mutex mutex_;
  std::shared_ptr<const Snapshot> current_;
  std::chrono::steady_clock::time_point checked_;
};

}  // namespace kirruvat::ranking
