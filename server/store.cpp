// Picks the back end from the database address.
#include "server/store.h"

#include "server/sqlite_files.h"

namespace kirruvat::ranking {

std::unique_ptr<Store> OpenStore(const std::string& url) {
  if (url.starts_with("sqlite:")) {
    CheckSqliteSideFiles(url.substr(7));
    return OpenSqliteStore(url.substr(7));
  }
  if (url.starts_with("postgresql://") || url.starts_with("postgres://")) return OpenPostgresStore(url);
  throw std::invalid_argument("--db must be sqlite:PATH or postgresql://…");
}

const char* TierName(Tier tier) { return tier == Tier::Verified ? "verified" : "password"; }
const char* ModeName(Mode mode) { return mode == Mode::Normal ? "normal" : "easy"; }
Tier TierFromName(const std::string& name) { return name == "password" ? Tier::Password : Tier::Verified; }
Mode ModeFromName(const std::string& name) { return name == "easy" ? Mode::Easy : Mode::Normal; }

}  // namespace kirruvat::ranking
