#include "server/ranking_cache.h"

#include <ctime>
#include <nlohmann/json.hpp>

namespace kirruvat::ranking {

namespace {

using nlohmann::json;

std::int64_t StartOfUtcDay(std::int64_t t) { return t - ((t % 86400) + 86400) % 86400; }

// The page's tables in the order the page lays them out.
constexpr int TableCount = 8;
constexpr int PageRows = 20;
int TableIndex(Tier tier, Mode mode, bool today) {
  return (tier == Tier::Verified ? 0 : 4) + (mode == Mode::Normal ? 0 : 2) + (today ? 0 : 1);
}

}  // namespace

std::string ScoresJson(const std::vector<Entry>& entries) {
  json list = json::array();
  for (const Entry& e : entries) {
    json j = {{"id", e.id},       {"rank", e.rank},           {"name", e.name},
              {"score", e.score}, {"mode", ModeName(e.mode)}, {"when", UtcText(e.when)}};
    if (e.tier == Tier::Verified) j["replay"] = "/replays/" + std::to_string(e.id) + ".kvr";
    list.push_back(std::move(j));
  }
  // Names are checked as UTF-8 before they are stored; a row written by
  // other means still must not turn an answer into an error.
  return list.dump(-1, ' ', false, json::error_handler_t::replace);
}

struct RankingCache::Snapshot {
  std::uint64_t generation = 0;
  std::int64_t count = 0;
  std::int64_t day = 0;
  std::vector<Table> tables;  // TableIndex order
  PageParts parts;
  std::shared_ptr<const std::string> page;
  // The lists longer than the page's, read on first demand and kept with
  // the tables they belong to; at most one per tier, mode, period and
  // limit.
  mutable std::mutex mutex;
  mutable std::map<std::tuple<int, int>, std::shared_ptr<const std::string>> scores;
};

RankingCache::RankingCache(Store& store, bool fontServed, std::chrono::milliseconds recheck, WallClock now)
    : store_(store),
      fontServed_(fontServed),
      recheck_(recheck),
      now_(now ? std::move(now) : WallClock([] { return static_cast<std::int64_t>(std::time(nullptr)); })) {}

std::shared_ptr<const RankingCache::Snapshot> RankingCache::Current() {
  std::lock_guard lock(mutex_);
  const std::uint64_t generation = generation_.load(std::memory_order_acquire);
  const std::int64_t day = StartOfUtcDay(now_());
  const auto now = std::chrono::steady_clock::now();
  if (current_ && current_->generation == generation && current_->day == day) {
    if (now - checked_ < recheck_) return current_;
    // Another server's entry shows only in the count.
    const std::int64_t count = store_.EntryCount();
    checked_ = now;
    if (count == current_->count) return current_;
    current_ = Build(generation, count, day);
    return current_;
  }
  // The count first: an entry committed while the tables are read makes
  // the next check rebuild them again, never miss it.
  const std::int64_t count = store_.EntryCount();
  current_ = Build(generation, count, day);
  checked_ = now;
  return current_;
}

std::shared_ptr<const RankingCache::Snapshot> RankingCache::Build(std::uint64_t generation, std::int64_t count,
                                                                  std::int64_t day) {
  auto s = std::make_shared<Snapshot>();
  s->generation = generation;
  s->count = count;
  s->day = day;
  s->tables.resize(TableCount);
  for (const Tier tier : {Tier::Verified, Tier::Password}) {
    for (const Mode mode : {Mode::Normal, Mode::Easy}) {
      for (const bool today : {true, false}) {
        Table& t = s->tables[static_cast<std::size_t>(TableIndex(tier, mode, today))];
        t = {tier, mode, today, store_.List({tier, mode, today ? std::optional(day) : std::nullopt, PageRows})};
      }
    }
  }
  s->parts = RenderPageParts(s->tables, fontServed_);
  s->page = std::make_shared<const std::string>(s->parts.head + s->parts.tail);
  rebuilds_.fetch_add(1, std::memory_order_relaxed);
  return s;
}

std::shared_ptr<const std::string> RankingCache::Page() { return Current()->page; }

std::string RankingCache::Page(const PageMessage& message) {
  const auto s = Current();
  return s->parts.head + RenderMessage(message) + s->parts.tail;
}

std::shared_ptr<const std::string> RankingCache::Scores(Tier tier, Mode mode, bool today, int limit) {
  const auto s = Current();
  const int table = TableIndex(tier, mode, today);
  std::lock_guard lock(s->mutex);
  auto& json = s->scores[{table, limit}];
  if (!json) {
    const auto& rows = s->tables[static_cast<std::size_t>(table)].entries;
    // The page's lists hold the first 20 already; ranks count within the
    // list, so a shorter list is their beginning.
    if (limit <= PageRows) {
      json = std::make_shared<const std::string>(ScoresJson(
          std::vector<Entry>(rows.begin(), rows.begin() + std::min<std::ptrdiff_t>(limit, std::ssize(rows)))));
    } else {
      json = std::make_shared<const std::string>(
          ScoresJson(store_.List({tier, mode, today ? std::optional(s->day) : std::nullopt, limit})));
    }
  }
  return json;
}

}  // namespace kirruvat::ranking
