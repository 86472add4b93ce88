// The ranking's storage: entries of two tiers (scores proven by a replay,
// scores quoted with a pass word) and the replay files. Two back ends,
// SQLite and PostgreSQL, keep the same schema and answer alike; the
// server holds no state of its own, so several servers can share one
// PostgreSQL database.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
  std::int64_t id = 0;
  Tier tier = Tier::Verified;
  std::string name;
  std::int32_t score = 0;
  Mode mode = Mode::Normal;
  std::int64_t when = 0;  // seconds since 1970, UTC
  std::int64_t rank = 0;  // 1 = best, in its tier and mode over all time
};

struct NewEntry {
  Tier tier = Tier::Verified;
  std::string name;
  std::int32_t score = 0;
  Mode mode = Mode::Normal;
  std::int64_t when = 0;
  std::string sha256;                // verified entries: the replay's digest, hex
  std::vector<std::uint8_t> replay;  // verified entries: the file itself
};

struct Query {
  Tier tier = Tier::Verified;
  Mode mode = Mode::Normal;
  std::optional<std::int64_t> since;  // only entries at or after this time (today)
  int limit = 50;
};

class Store {
 public:
  virtual ~Store() = default;

  struct Added {
    Entry entry;
    bool created = false;  // false: the same replay was already there
  };
  // One transaction: either the entry (and its replay) is there in full
  // afterwards, or nothing is. A replay already stored, by its digest,
  // returns the existing entry.
  virtual Added Add(const NewEntry& entry) = 0;
  // Best first; ties go to the earlier entry. Ranks count within the query.
  virtual std::vector<Entry> List(const Query& query) = 0;
  virtual std::optional<std::vector<std::uint8_t>> Replay(std::int64_t id) = 0;
};

// "sqlite:PATH" or "postgresql://…" (also "postgres://…"). Creates or
// migrates the schema; throws std::invalid_argument for an unknown scheme
// and DatabaseError when the database cannot be opened.
std::unique_ptr<Store> OpenStore(const std::string& url);

std::unique_ptr<Store> OpenSqliteStore(const std::string& path);
std::unique_ptr<Store> OpenPostgresStore(const std::string& url);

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
