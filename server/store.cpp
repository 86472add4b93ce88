// Picks the back end from the database address.
#include "server/store.h"

#include <openssl/evp.h>

#include "server/hex.h"
#include "server/sqlite_files.h"

namespace kirruvat::ranking {

std::unique_ptr<Store> OpenStore(const std::string& url, RoundReader roundOf) {
  if (url.starts_with("sqlite:")) {
    // Comes before the open; for "sqlite:/srv/r.db" it looks at /srv/r.db-shm and /srv/r.db-wal.
    CheckSqliteSideFiles(url.substr(7));
    return OpenSqliteStore(url.substr(7), std::move(roundOf));
  }
  if (url.starts_with("postgresql://") || url.starts_with("postgres://"))
    return OpenPostgresStore(url, std::move(roundOf));
  throw std::invalid_argument("--db must be sqlite:PATH or postgresql://…");
}

std::string RoundOfWholeFile(std::span<const std::uint8_t> replay) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Sets length to 32 for SHA-256, so only the filled part of the larger buffer becomes hex.
  EVP_Digest(replay.data(), replay.size(), digest, &length, EVP_sha256(), nullptr);
  return LowerHex(std::span<const unsigned char>(digest, length));
}

// These words are stored in rows and passed to queries, so a changed one no longer matches entries
// already there.
const char* TierName(Tier tier) { return tier == Tier::Verified ? "verified" : "password"; }
const char* ModeName(Mode mode) { return mode == Mode::Normal ? "normal" : "easy"; }
// An unknown word raises no error: "Password" with a capital reads as Verified, and "Easy" below
// as Normal.
Tier TierFromName(const std::string& name) { return name == "password" ? Tier::Password : Tier::Verified; }
Mode ModeFromName(const std::string& name) { return name == "easy" ? Mode::Easy : Mode::Normal; }

}  // namespace kirruvat::ranking
