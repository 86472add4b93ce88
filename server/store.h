// The ranking's storage: entries of two tiers (scores proven by a replay,
// scores quoted with a pass word) and the replay files. Two back ends,
// SQLite and PostgreSQL, keep the same schema and answer alike; the
// server holds no state of its own, so several servers can share one
// PostgreSQL database.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/verifier.h"

namespace kirruvat::ranking {

enum class Tier { Verified, Password };

// The database could not do what was asked (read-only, full, gone, busy):
// the request gets 503 and a line in the log; the server carries on.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Entry {
  std::int64_t Id = 0;
  Tier RankTier = Tier::Verified;
  std::string Name;
  std::int32_t Score = 0;
  Mode GameMode = Mode::Normal;
  std::int64_t When = 0;  // seconds since 1970, UTC
  std::int64_t Rank = 0;  // 1 = best, in its tier and mode over all time
};

struct NewEntry {
  Tier RankTier = Tier::Verified;
  std::string Name;
  std::int32_t Score = 0;
  Mode GameMode = Mode::Normal;
  std::int64_t When = 0;
  std::string Sha256;  // verified entries: the replay's digest, hex
  // Verified entries: the RoundReader's fingerprint of the replay; left
  // empty, the store reads it from the replay itself.
  std::string Round;
  std::vector<std::uint8_t> Replay;  // verified entries: the file itself
};

struct Query {
  Tier RankTier = Tier::Verified;
  Mode GameMode = Mode::Normal;
  std::optional<std::int64_t> Since;  // only entries at or after this time (today)
  int Limit = 50;
};

class Store {
 public:
  virtual ~Store() = default;

  struct Added {
    Entry Stored;
    bool Created = false;  // false: the same replay was already there
  };
  // One transaction: either the entry (and its replay) is there in full
  // afterwards, or nothing is. A round already stored (under any name, in
  // any file that holds it) returns the existing entry. The rank is read
  // after the commit, outside the writer's lock.
  virtual Added Add(const NewEntry& entry) = 0;
  // The verified entry of this round, if one is stored: a cheap look-up by
  // the round's unique key, for answering a repeated submission before
  // verifying it again.
  virtual std::optional<Entry> FindRound(const std::string& round) = 0;
  // Best first; ties go to the earlier entry. Ranks count within the query.
  virtual std::vector<Entry> List(const Query& query) = 0;
  virtual std::optional<std::vector<std::uint8_t>> Replay(std::int64_t id) = 0;
  // How many entries there are, from the counts (a read of a few hundred
  // rows at most, whatever the ranking's size). It grows with every entry
  // any server sharing the database adds, so a cache compares it.
  virtual std::int64_t EntryCount() = 0;
};

// "sqlite:PATH" or "postgresql://…" (also "postgres://…"). Creates or
// migrates the schema, reading the round of every stored replay with
// roundOf when rounds are new to the database; roundOf also fills the
// round of a NewEntry that comes without one. Throws
// std::invalid_argument for an unknown scheme and DatabaseError when the
// database cannot be opened.
std::unique_ptr<Store> OpenStore(const std::string& url, RoundReader roundOf);
// The file's SHA-256, hex: the digest a verified entry keeps of its file
// (and, for a store opened with it, the round of a file that only the
// same bytes hold).
std::string RoundOfWholeFile(std::span<const std::uint8_t> replay);

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, RoundReader roundOf);
std::unique_ptr<Store> OpenPostgresStore(const std::string& url, RoundReader roundOf);

// Names of the schema's values, shared by both back ends and the API.
const char* TierName(Tier tier);
const char* ModeName(Mode mode);
// The inverse, for values read back from the database, which its CHECK
// constraints keep to these names.
Tier TierFromName(const std::string& name);
Mode ModeFromName(const std::string& name);

// The columns every back end reads an Entry from, in this order.
inline constexpr const char* EntryColumns = "id, tier, name, score, mode, created";

}  // namespace kirruvat::ranking
