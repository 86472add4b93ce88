// The buckets as rows of an UNLOGGED table: written on every submission
// and worth nothing after a crash (PostgreSQL empties such a table then,
// and every client starts with a full bucket), so they skip the WAL. A row
// holds when its bucket is full again, in microseconds of the database's
// own clock, which every server sharing the table reads alike. Each change
// is one statement, so servers admitting the same client at the same
// moment are serialised on its row.
#include "server/rate_limit_postgres.h"

#include <type_traits>

#include "server/store.h"

namespace kirruvat::ranking {

namespace {

// Room for the row's new version on its own page, so that the updates,
// which never touch the key, need no index entry of their own.
constexpr const char* CreateTable =
    "CREATE UNLOGGED TABLE IF NOT EXISTS submission_buckets"
    " (client BIGINT PRIMARY KEY, full_at BIGINT NOT NULL) WITH (fillfactor = 70)";

// Every statement reads the time as microseconds since 1970 on the
// database's clock.

// $1 the client, $2 the reservation, $3 the bucket: the reservation is
// taken only when it fits, and the statement then returns a row.
constexpr const char* AdmitSql =
    "WITH clock AS (SELECT (EXTRACT(EPOCH FROM statement_timestamp()) * 1000000)::bigint AS now)"
    " INSERT INTO submission_buckets AS b (client, full_at) SELECT $1::bigint, now + $2::bigint FROM clock"
    " ON CONFLICT (client) DO UPDATE SET full_at = GREATEST(b.full_at, EXCLUDED.full_at - $2::bigint) + $2::bigint"
    " WHERE GREATEST(b.full_at - (EXCLUDED.full_at - $2::bigint), 0) + $2::bigint <= $3::bigint"
    " RETURNING full_at";

constexpr const char* DebtSql =
    "SELECT full_at - (EXTRACT(EPOCH FROM statement_timestamp()) * 1000000)::bigint"
    " FROM submission_buckets WHERE client = $1::bigint";

// A cost above the reservation: added to a bucket that may have filled
// (or been swept) since.
constexpr const char* ChargeSql =
    "WITH clock AS (SELECT (EXTRACT(EPOCH FROM statement_timestamp()) * 1000000)::bigint AS now)"
    " INSERT INTO submission_buckets AS b (client, full_at) SELECT $1::bigint, now + $2::bigint FROM clock"
    " ON CONFLICT (client) DO UPDATE SET full_at = GREATEST(b.full_at, EXCLUDED.full_at - $2::bigint) + $2::bigint";

// A cost under the reservation, or none: the difference given back. A
// bucket already full stays full.
constexpr const char* GiveBackSql =
    "UPDATE submission_buckets SET full_at = full_at + $2::bigint WHERE client = $1::bigint";

// Rows of full buckets go; past $1 rows, those nearest to full go as
// well, as in the server's own table: those clients get a full bucket a
// little early.
constexpr const char* SweepSql =
    "DELETE FROM submission_buckets WHERE full_at <= (EXTRACT(EPOCH FROM statement_timestamp()) * 1000000)::bigint"
    " OR client IN (SELECT client FROM submission_buckets ORDER BY full_at DESC OFFSET $1::bigint)";

std::unique_ptr<pqxx::connection> Connect(const std::string& url) {
  try {
    auto c = std::make_unique<pqxx::connection>(url);
    pqxx::nontransaction(*c).exec("SET statement_timeout = 2000");
    return c;
  } catch (const std::exception& e) {
    throw DatabaseError(std::string("postgresql: cannot connect: ") + e.what());
  }
}

// The key's 64 bits as PostgreSQL's signed BIGINT.
std::int64_t Column(const Key& key) { return static_cast<std::int64_t>(key.Value); }

}  // namespace

template <typename Work>
auto PostgresLimiter::Use(Work work) {
  auto lease = Pool.Borrow();
  try {
    return work(*lease);
  } catch (const pqxx::failure& e) {
    lease.MarkBroken();
    throw DatabaseError(std::string("postgresql (submission limit): ") + e.what());
  }
}

PostgresLimiter::PostgresLimiter(std::string url, Allowance allowance, std::chrono::seconds sweepEvery,
                                 std::int64_t maxRows)
    : Url(std::move(url)),
      ClientAllowance(allowance),
      Window(allowance.RefillMicros(allowance.Burst)),
      Reserve(allowance.RefillMicros(allowance.Reserve)),
      SweepEvery(sweepEvery),
      MaxRows(maxRows),
      NextSweep(std::chrono::steady_clock::now() + sweepEvery),
      Pool([this] { return Connect(Url); }, MaxLimiterConnections) {
  Window = std::max(Window, Reserve);
  // Servers starting together take turns, as for the store's schema.
  Use([](pqxx::connection& c) {
    pqxx::work w(c);
    w.exec("SELECT pg_advisory_xact_lock(736542302)");
    w.exec(CreateTable);
    w.commit();
    return 0;
  });
}

Admission PostgresLimiter::Admit(const Key& key) {
  bool sweep = false;
  {
    std::lock_guard lock(SweepMutex);
    const auto now = std::chrono::steady_clock::now();
    if (now >= NextSweep) {
      NextSweep = now + SweepEvery;
      sweep = true;
    }
  }
  if (sweep) Sweep();
  return Use([&](pqxx::connection& c) {
    pqxx::nontransaction w(c);
    if (!w.exec_params(AdmitSql, Column(key), Reserve, Window).empty()) return Admission{};
    // Read again in a statement of its own, which sees the row as the
    // refusal found it, or later.
    const auto debt = w.exec_params(DebtSql, Column(key));
    if (debt.empty()) return Admission{false, 1};
    return Admission{false, RetryAfterSeconds(debt[0][0].as<std::int64_t>() + Reserve - Window)};
  });
}

void PostgresLimiter::Settle(const Key& key, std::int64_t wallDelta) {
  if (wallDelta == 0) return;
  Use([&](pqxx::connection& c) {
    pqxx::nontransaction w(c);
    w.exec_params(wallDelta > 0 ? ChargeSql : GiveBackSql, Column(key), wallDelta);
    return 0;
  });
}

void PostgresLimiter::Charge(const Key& key, Micros cpu) { Settle(key, ClientAllowance.RefillMicros(cpu) - Reserve); }

void PostgresLimiter::Refund(const Key& key) { Settle(key, -Reserve); }

void PostgresLimiter::Sweep() {
  Use([this](pqxx::connection& c) {
    pqxx::nontransaction(c).exec_params(SweepSql, MaxRows);
    return 0;
  });
}

std::unique_ptr<SubmissionLimiter> OpenPostgresLimiter(const std::string& url, Allowance allowance) {
  return std::make_unique<PostgresLimiter>(url, allowance);
}

}  // namespace kirruvat::ranking
