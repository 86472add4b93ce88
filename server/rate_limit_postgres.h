// The submission buckets kept in the PostgreSQL database that the servers
// share: one bucket per client for all of them.
#pragma once

#include <pqxx/pqxx>

#include "server/connection_pool.h"
#include "server/rate_limit.h"

namespace kirruvat::ranking {

// Besides the store's 32 per server: two servers stay well inside
// PostgreSQL's default limit of 100 connections. Each call is one short
// statement, so a few connections serve every request thread.
inline constexpr std::size_t MaxLimiterConnections = 8;

class PostgresLimiter final : public SubmissionLimiter {
 public:
  // Creates the buckets' table when it is missing; throws DatabaseError
  // when the database cannot be reached.
  PostgresLimiter(std::string url, Allowance allowance, std::chrono::seconds sweepEvery = std::chrono::seconds(10),
                  std::int64_t maxRows = 1'000'000);

  Admission Admit(const Key& key) override;
  void Charge(const Key& key, Micros cpu) override;
  void Refund(const Key& key) override;

  // Deletes the rows of buckets that are full again, and leaves at most
  // maxRows. Admit calls it once every sweepEvery in each server, so the
  // table holds maxRows and what is admitted in between.
  void Sweep();

 private:
  void Settle(const Key& key, std::int64_t wallDelta);
  template <typename Work>
  auto Use(Work work);

  std::string Url;
  Allowance ClientAllowance;
  std::int64_t Window;
  std::int64_t Reserve;
  std::chrono::seconds SweepEvery;
  std::int64_t MaxRows;
  std::mutex SweepMutex;
  std::chrono::steady_clock::time_point NextSweep;
  ConnectionPool<pqxx::connection> Pool;
};

}  // namespace kirruvat::ranking
