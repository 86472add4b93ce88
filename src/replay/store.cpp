/*
 * Keeps finished replays in a folder under names that carry their UTC time and score, so that
 * pruning can rank them without opening a file. SaveReplay picks an unused name, writes the bytes,
 * renames the file into place and then calls Prune, which reads the scores back through
 * ScoreInName. ReplayName and ScoreInName must therefore agree on the layout.
 */
#include "replay/store.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace kirruvat::replay {

namespace fs = std::filesystem;

std::string ReplayName(std::time_t when, std::int32_t score) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char name[64];
  std::snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d%02d-%ld.kvr", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long>(score));
  return name;
}

std::optional<std::int32_t> ScoreInName(const std::string& name) {
  // 8 digits, '-', 6 digits, '-', the score, ".kvr"; a second save in the
  // same second adds "-N" before the extension.
  if (name.size() < 21 || !name.ends_with(".kvr") || name[8] != '-' || name[15] != '-') return std::nullopt;
  for (std::size_t i = 0; i < 15; ++i) {
    if (i != 8 && (name[i] < '0' || name[i] > '9')) return std::nullopt;
  }
  const char* first = name.data() + 16;
  const char* last = name.data() + name.size() - 4;
  std::int32_t score = 0;
  const auto [end, ec] = std::from_chars(first, last, score);
  if (ec != std::errc() || end == first) return std::nullopt;
  if (end != last) {
    unsigned copy = 0;
    // For "1200-2" the first parse stops at the second '-', and the rest must be a number reaching
    // exactly to the extension. The last test catches "1200-", where nothing follows the dash.
    if (*end != '-' || std::from_chars(end + 1, last, copy).ptr != last || end + 1 == last) return std::nullopt;
  }
  return score;
}

namespace {

void Prune(const fs::path& folder) {
  struct Saved {
    std::string Name;
    std::int32_t Score;
  };
  std::vector<Saved> saved;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (const auto score = ScoreInName(name); score && it->is_regular_file(ec)) saved.push_back({name, *score});
  }
  // Besides saving work, this guarantees that the loop marking the first KeepRecent entries stays
  // inside `keep`.
  if (saved.size() <= KeepRecent) return;
  // Names sort by their UTC time.
  std::sort(saved.begin(), saved.end(), [](const Saved& a, const Saved& b) { return a.Name > b.Name; });
  std::vector<bool> keep(saved.size(), false);
  for (std::size_t i = 0; i < KeepRecent; ++i) keep[i] = true;
  std::vector<std::size_t> byScore(saved.size());
  for (std::size_t i = 0; i < byScore.size(); ++i) byScore[i] = i;
  // Marks the best scores on top of the newest, so at most KeepRecent + KeepBest files stay. The
  // sort is stable over a newest-first list, so equal scores favour the newer replay.
  std::stable_sort(byScore.begin(), byScore.end(),
                   [&](std::size_t a, std::size_t b) { return saved[a].Score > saved[b].Score; });
  for (std::size_t i = 0; i < KeepBest && i < byScore.size(); ++i) keep[byScore[i]] = true;
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (!keep[i]) fs::remove(folder / saved[i].Name, ec);
  }
}

}  // namespace

fs::path SaveReplay(const fs::path& folder, std::span<const std::uint8_t> file, std::time_t when, std::int32_t score) {
  fs::create_directories(folder);
  std::string name = ReplayName(when, score);
  const std::string stem = name.substr(0, name.size() - 4);
  for (int copy = 2; fs::exists(folder / name); ++copy) name = stem + '-' + std::to_string(copy) + ".kvr";
  const fs::path target = folder / name;
  // Written beside it first, so a half-written file never has a replay's name.
  const fs::path partial = folder / (name + ".part");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    // Tested after close, which flushes: a failed open, write or flush all show in the stream
    // state by now.
    if (!out) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      throw std::runtime_error("cannot write " + target.string());
    }
  }
  fs::rename(partial, target);
  // Runs after the rename so that the new replay is ranked with the others.
  Prune(folder);
  return target;
}

}  // namespace kirruvat::replay
