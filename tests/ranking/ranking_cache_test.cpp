// The kept page and score lists over a store of the test's own that
// counts its reads: rebuilt once per change, at the UTC day's turn and
// when another server's entry shows in the count, and always the same
// bytes as a page rendered afresh.
#include "server/ranking_cache.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "server/page.h"

namespace kirruvat::ranking {
namespace {

class MemoryStore final : public Store {
 public:
  Added Add(const NewEntry& n) override {
    Entry e{static_cast<std::int64_t>(Entries.size()) + 1, n.RankTier, n.Name, n.Score, n.GameMode, n.When, 0};
    Entries.push_back(e);
    return {e, true};
  }
  std::optional<Entry> FindRound(const std::string&) override { return std::nullopt; }
  std::vector<Entry> List(const Query& q) override {
    ++Lists;
    std::vector<Entry> out;
    for (const Entry& e : Entries) {
      if (e.RankTier == q.RankTier && e.GameMode == q.GameMode && (!q.Since || e.When >= *q.Since)) out.push_back(e);
    }
    std::sort(out.begin(), out.end(),
              [](const Entry& a, const Entry& b) { return a.Score != b.Score ? a.Score > b.Score : a.Id < b.Id; });
    if (out.size() > static_cast<std::size_t>(q.Limit)) out.resize(static_cast<std::size_t>(q.Limit));
    for (std::size_t i = 0; i < out.size(); ++i) out[i].Rank = static_cast<std::int64_t>(i + 1);
    return out;
  }
  std::optional<std::vector<std::uint8_t>> Replay(std::int64_t) override { return std::nullopt; }
  std::int64_t EntryCount() override {
    ++Counts;
    if (Down) throw DatabaseError("down");
    return static_cast<std::int64_t>(Entries.size());
  }

  std::vector<Entry> Entries;
  int Lists = 0;
  int Counts = 0;
  bool Down = false;
};

NewEntry At(Tier tier, Mode mode, std::int32_t score, std::int64_t when, std::string name = "n") {
  NewEntry n;
  n.RankTier = tier;
  n.GameMode = mode;
  n.Score = score;
  n.When = when;
  n.Name = std::move(name);
  return n;
}

// The page as the server rendered it before tables were kept.
std::string FreshPage(Store& store, std::int64_t now, const PageMessage& message) {
  std::vector<Table> tables;
  const std::int64_t today = now - now % 86400;
  for (const Tier tier : {Tier::Verified, Tier::Password})
    for (const Mode mode : {Mode::Normal, Mode::Easy})
      for (const bool isToday : {true, false})
        tables.push_back(
            {tier, mode, isToday, store.List({tier, mode, isToday ? std::optional(today) : std::nullopt, 20})});
  return RenderPage(tables, message);
}

TEST(RankingCache, RebuiltOncePerChangeAndTheSameBytesAsAFreshPage) {
  MemoryStore store;
  std::int64_t now = 1766100000;  // 2025-12-18T23:20:00Z
  for (int i = 0; i < 30; ++i)
    store.Add(At(i % 2 ? Tier::Verified : Tier::Password, Mode::Normal, i * 7 % 11, now - i * 3000,
                 "<p" + std::to_string(i) + ">"));
  RankingCache cache(store, std::chrono::hours(1), [&] { return now; });

  const auto page = cache.Page();
  EXPECT_EQ(store.Lists, 8);
  EXPECT_EQ(*page, FreshPage(store, now, {}));
  // Views between changes share one buffer and read nothing.
  const int lists = store.Lists;
  EXPECT_EQ(cache.Page(), page);
  const PageMessage message{true, "The pass word does not match the score."};
  EXPECT_EQ(cache.Page(message), FreshPage(store, now, message));
  EXPECT_EQ(store.Lists, lists + 8);  // the fresh pages' reads, none of the cache's
  EXPECT_EQ(cache.Rebuilds(), 1);

  // A list of the API within the page's 20 comes from the page's tables;
  // a longer one is read once.
  const auto top5 = cache.Scores(Tier::Verified, Mode::Normal, false, 5);
  EXPECT_EQ(*top5, ScoresJson(store.List({Tier::Verified, Mode::Normal, std::nullopt, 5})));
  const int before = store.Lists;
  const auto top50 = cache.Scores(Tier::Password, Mode::Normal, true, 50);
  EXPECT_EQ(cache.Scores(Tier::Password, Mode::Normal, true, 50), top50);
  EXPECT_EQ(cache.Scores(Tier::Verified, Mode::Normal, false, 5), top5);
  EXPECT_EQ(store.Lists, before + 1);
  EXPECT_EQ(*top50, ScoresJson(store.List({Tier::Password, Mode::Normal, now - now % 86400, 50})));

  // This server's entries: in the next view, put into the kept tables
  // with no read; one that ranks in no kept row changes nothing there.
  const int reads = store.Lists;
  for (const auto& [score, name] : {std::pair{99, "New"}, std::pair{5, "Middle"}, std::pair{-1, "Last"}}) {
    cache.Added(store.Add(At(Tier::Verified, Mode::Easy, score, now, name)).Stored);
    EXPECT_EQ(*cache.Page(), FreshPage(store, now, {})) << name;
  }
  const auto changed = cache.Page();
  EXPECT_EQ(cache.Page(), changed);
  EXPECT_NE(changed->find("New"), std::string::npos);
  for (int i = 0; i < 25; ++i) cache.Added(store.Add(At(Tier::Password, Mode::Normal, i % 4 * 3, now - i)).Stored);
  EXPECT_EQ(*cache.Page(), FreshPage(store, now, {}));
  EXPECT_EQ(*cache.Scores(Tier::Password, Mode::Normal, true, 20),
            ScoresJson(store.List({Tier::Password, Mode::Normal, now - now % 86400, 20})));
  EXPECT_EQ(*cache.Scores(Tier::Password, Mode::Normal, true, 50),
            ScoresJson(store.List({Tier::Password, Mode::Normal, now - now % 86400, 50})));
  EXPECT_EQ(cache.Rebuilds(), 1);
  // Four fresh pages and the test's own two lists; the cache read only
  // the longer list.
  EXPECT_EQ(store.Lists, reads + 4 * 8 + 2 + 1);
}

TEST(RankingCache, TheDaysTurnAndAnotherServersEntryRebuildTheTables) {
  MemoryStore store;
  std::int64_t now = 1766102390;  // ten seconds before midnight, UTC
  store.Add(At(Tier::Password, Mode::Easy, 5, now - 5, "Late"));
  RankingCache cache(store, std::chrono::hours(1), [&] { return now; });
  EXPECT_NE(cache.Scores(Tier::Password, Mode::Easy, true, 10)->find("Late"), std::string::npos);
  now += 20;
  EXPECT_EQ(*cache.Scores(Tier::Password, Mode::Easy, true, 10), "[]");
  EXPECT_EQ(cache.Rebuilds(), 2);

  // Another server's entry is not told to this cache: within the recheck
  // interval the tables stand, past it the count shows the change.
  store.Add(At(Tier::Password, Mode::Easy, 6, now, "Elsewhere"));
  EXPECT_EQ(cache.Page()->find("Elsewhere"), std::string::npos);
  RankingCache eager(store, std::chrono::milliseconds(0), [&] { return now; });
  EXPECT_EQ(eager.Page()->find("Elsewhere") != std::string::npos, true);
  const int counts = store.Counts;
  eager.Page();
  EXPECT_EQ(store.Counts, counts + 1);
  EXPECT_EQ(eager.Rebuilds(), 1);
  store.Add(At(Tier::Verified, Mode::Normal, 7, now, "Third"));
  EXPECT_NE(eager.Page()->find("Third"), std::string::npos);
  EXPECT_EQ(eager.Rebuilds(), 2);

  // A database that fails a read: no kept page is shown as the ranking
  // until a read succeeds again.
  store.Down = true;
  EXPECT_THROW(eager.Page(), DatabaseError);
  EXPECT_THROW(eager.Scores(Tier::Verified, Mode::Normal, false, 5), DatabaseError);
  store.Down = false;
  EXPECT_NE(eager.Page()->find("Third"), std::string::npos);
}

}  // namespace
}  // namespace kirruvat::ranking
