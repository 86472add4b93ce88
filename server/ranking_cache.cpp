#include "server/ranking_cache.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>

namespace kirruvat::ranking {

namespace {

using nlohmann::json;

std::int64_t StartOfUtcDay(std::int64_t t) { return t - ((t % 86400) + 86400) % 86400; }

// The page's tables in the order the page lays them out.
constexpr int TableCount = 8;
constexpr int PageRows = 20;
std::size_t TableIndex(Tier tier, Mode mode, bool today) {
  return (tier == Tier::Verified ? 0u : 4u) + (mode == Mode::Normal ? 0u : 2u) + (today ? 0u : 1u);
}

bool Before(const Entry& a, const Entry& b) { return a.Score != b.Score ? a.Score > b.Score : a.Id < b.Id; }

// The entry in its place in a table of the best PageRows, if it ranks
// there and is not there already; the ranks count within the table.
bool Insert(std::vector<Entry>& rows, const Entry& e) {
  if (std::any_of(rows.begin(), rows.end(), [&](const Entry& r) { return r.Id == e.Id; })) return false;
  const auto at = std::lower_bound(rows.begin(), rows.end(), e, Before);
  if (at == rows.end() && rows.size() >= PageRows) return false;
  rows.insert(at, e);
  if (rows.size() > PageRows) rows.pop_back();
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].Rank = static_cast<std::int64_t>(i + 1);
  return true;
}

}  // namespace

json EntryJson(const Entry& e) {
  json j = {{"id", e.Id},
            {"rank", e.Rank},
            {"name", e.Name},
            {"score", e.Score},
            {"mode", ModeName(e.GameMode)},
            {"when", UtcText(e.When)}};
  if (e.RankTier == Tier::Verified) j["replay"] = "/replays/" + std::to_string(e.Id) + ".kvr";
  return j;
}

std::string ScoresJson(const std::vector<Entry>& entries) {
  json list = json::array();
  for (const Entry& e : entries) list.push_back(EntryJson(e));
  // Names are checked as UTF-8 before they are stored; a row written by
  // other means still must not turn an answer into an error.
  return list.dump(-1, ' ', false, json::error_handler_t::replace);
}

struct RankingCache::Snapshot {
  std::int64_t Count = 0;  // the store's entry count the tables were read at
  std::int64_t Day = 0;
  std::vector<Table> Tables;  // TableIndex order
  PageParts Parts;
  std::shared_ptr<const std::string> Page;
  // The lists asked for, made on first demand and kept with the tables
  // they belong to: at most one per tier, mode, period and limit. Those
  // longer than the page's are read from the store (and not kept past an
  // entry this server adds, which may change them).
  mutable std::mutex Mutex;
  mutable std::map<std::pair<std::size_t, int>, std::shared_ptr<const std::string>> Scores;

  void Render() {
    Parts = RenderPageParts(Tables);
    Page = std::make_shared<const std::string>(Parts.Head + Parts.Tail);
  }
  // A copy with the entry put in; the same snapshot when it ranks nowhere
  // in the kept tables.
  std::shared_ptr<Snapshot> With(const Entry& e) const {
    auto next = std::make_shared<Snapshot>();
    next->Count = Count;
    next->Day = Day;
    next->Tables = Tables;
    bool changed = Insert(next->Tables[TableIndex(e.RankTier, e.GameMode, false)].Entries, e);
    if (e.When >= Day) changed |= Insert(next->Tables[TableIndex(e.RankTier, e.GameMode, true)].Entries, e);
    if (!changed) return nullptr;
    next->Render();
    return next;
  }
};

RankingCache::RankingCache(Store& store, std::chrono::milliseconds recheck, WallClock now)
    : Storage(store),
      Recheck(recheck),
      Now(now ? std::move(now) : WallClock([] { return static_cast<std::int64_t>(std::time(nullptr)); })) {}

RankingCache::~RankingCache() = default;

std::int64_t RankingCache::Rebuilds() const {
  std::lock_guard lock(Mutex);
  return RebuildCount;
}

std::shared_ptr<const RankingCache::Snapshot> RankingCache::Current() {
  const std::int64_t day = StartOfUtcDay(Now());
  std::shared_ptr<const Snapshot> kept;
  {
    std::lock_guard lock(Mutex);
    if (Latest && Latest->Day == day) {
      if (!ClaimCheck()) return Latest;
      kept = Latest;
    }
  }
  if (kept) return Check(kept, day);
  // No tables, or the day turned: everyone waits for the new ones.
  std::lock_guard build(BuildMutex);
  {
    std::lock_guard lock(Mutex);
    if (Latest && Latest->Day == day) return Latest;
    Building = true;
    SinceBuild.clear();
  }
  try {
    return Rebuild(Storage.EntryCount(), day);
  } catch (...) {
    std::lock_guard lock(Mutex);
    Building = false;
    throw;
  }
}

// The count is read before the tables: an entry committed while they are
// read moves the count past it, so the next check reads them again.
std::shared_ptr<const RankingCache::Snapshot> RankingCache::Rebuild(std::int64_t count, std::int64_t day) {
  auto s = Read(count, day);
  std::lock_guard lock(Mutex);
  for (const Entry& e : SinceBuild) {
    if (auto next = s->With(e)) s = std::move(next);
  }
  SinceBuild.clear();
  Building = false;
  Checked = std::chrono::steady_clock::now();
  ++RebuildCount;
  Latest = s;
  return Latest;
}

std::shared_ptr<RankingCache::Snapshot> RankingCache::Read(std::int64_t count, std::int64_t day) {
  auto s = std::make_shared<Snapshot>();
  s->Count = count;
  s->Day = day;
  s->Tables.resize(TableCount);
  for (const Tier tier : {Tier::Verified, Tier::Password}) {
    for (const Mode mode : {Mode::Normal, Mode::Easy}) {
      for (const bool today : {true, false}) {
        s->Tables[TableIndex(tier, mode, today)] = {
            tier, mode, today, Storage.List({tier, mode, today ? std::optional(day) : std::nullopt, PageRows})};
      }
    }
  }
  s->Render();
  return s;
}

void RankingCache::Added(const Entry& entry) {
  std::lock_guard lock(Mutex);
  if (Building) SinceBuild.push_back(entry);
  if (!Latest) return;
  if (auto next = Latest->With(entry)) {
    Latest = std::move(next);
    return;
  }
  bool listsKept = false;
  {
    std::lock_guard lists(Latest->Mutex);
    listsKept = !Latest->Scores.empty();
  }
  if (listsKept) {
    // Not in the page's rows, but perhaps in a longer list: those are
    // read again on demand.
    auto copy = std::make_shared<Snapshot>();
    copy->Count = Latest->Count;
    copy->Day = Latest->Day;
    copy->Tables = Latest->Tables;
    copy->Parts = Latest->Parts;
    copy->Page = Latest->Page;
    Latest = std::move(copy);
  }
}

std::shared_ptr<const std::string> RankingCache::Page() { return Current()->Page; }

std::string RankingCache::Page(const PageMessage& message) {
  const auto s = Current();
  return s->Parts.Head + RenderMessage(message) + s->Parts.Tail;
}

// With mutex_ held: true when the kept tables are due for a check and
// no one checks them yet; the caller is then the one to check.
bool RankingCache::ClaimCheck() {
  const auto now = std::chrono::steady_clock::now();
  if (Building || now - Checked < Recheck) return false;
  Checked = now;
  Building = true;
  SinceBuild.clear();
  return true;
}

// Counts the entries and reads the tables anew when the count moved.
std::shared_ptr<const RankingCache::Snapshot> RankingCache::Check(const std::shared_ptr<const Snapshot>& kept,
                                                                  std::int64_t day) {
  try {
    const std::int64_t count = Storage.EntryCount();
    if (count == kept->Count) {
      std::lock_guard lock(Mutex);
      Building = false;
      return Latest;
    }
    std::lock_guard build(BuildMutex);
    return Rebuild(count, day);
  } catch (...) {
    std::lock_guard lock(Mutex);
    Building = false;
    // Nothing kept is shown as the ranking while the database fails.
    Latest.reset();
    throw;
  }
}

std::shared_ptr<const RankingCache::Snapshot> RankingCache::Ready(bool& checkDue) {
  const std::int64_t day = StartOfUtcDay(Now());
  std::lock_guard lock(Mutex);
  if (!Latest || Latest->Day != day) return nullptr;
  checkDue = ClaimCheck();
  return Latest;
}

std::shared_ptr<const std::string> RankingCache::PageIfReady(bool& checkDue) {
  const auto s = Ready(checkDue);
  return s ? s->Page : nullptr;
}

std::shared_ptr<const std::string> RankingCache::ScoresIfReady(Tier tier, Mode mode, bool today, int limit,
                                                               bool& checkDue) {
  const auto s = Ready(checkDue);
  return s ? ScoresOf(s, tier, mode, today, limit, false) : nullptr;
}

void RankingCache::CheckLater() {
  std::lock_guard lock(Mutex);
  Building = false;
  Checked = {};
}

void RankingCache::CheckNow() {
  const std::int64_t day = StartOfUtcDay(Now());
  std::shared_ptr<const Snapshot> kept;
  {
    std::lock_guard lock(Mutex);
    kept = Latest;
  }
  if (kept && kept->Day == day) {
    Check(kept, day);
  } else {
    std::lock_guard lock(Mutex);
    Building = false;
  }
}

std::shared_ptr<const std::string> RankingCache::Scores(Tier tier, Mode mode, bool today, int limit) {
  return ScoresOf(Current(), tier, mode, today, limit, true);
}

std::shared_ptr<const std::string> RankingCache::ScoresOf(const std::shared_ptr<const Snapshot>& s, Tier tier,
                                                          Mode mode, bool today, int limit, bool mayQuery) {
  const std::size_t table = TableIndex(tier, mode, today);
  {
    std::lock_guard lock(s->Mutex);
    const auto it = s->Scores.find({table, limit});
    if (it != s->Scores.end()) return it->second;
  }
  if (limit > PageRows && !mayQuery) return nullptr;
  std::shared_ptr<const std::string> list;
  const auto& rows = s->Tables[table].Entries;
  // The page's lists hold the first 20 already; ranks count within the
  // list, so a shorter list is their beginning.
  if (limit <= PageRows) {
    list = std::make_shared<const std::string>(
        ScoresJson(std::vector<Entry>(rows.begin(), rows.begin() + std::min<std::ptrdiff_t>(limit, std::ssize(rows)))));
  } else {
    list = std::make_shared<const std::string>(
        ScoresJson(Storage.List({tier, mode, today ? std::optional(s->Day) : std::nullopt, limit})));
  }
  std::lock_guard lock(s->Mutex);
  return s->Scores.emplace(std::pair{table, limit}, list).first->second;
}

}  // namespace kirruvat::ranking
