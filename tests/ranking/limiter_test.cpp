// The submission limiter: whom a bucket belongs to, what it admits and
// when, on a clock of the test's own; its memory under ten million
// clients; and one bucket for two servers on a real PostgreSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <pqxx/pqxx>
#include <random>
#include <thread>
#include <vector>

#include "harness.h"
#include "server/rate_limit.h"
#include "server/rate_limit_postgres.h"
#include "server/store.h"

namespace kirruvat::ranking {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = MemoryLimiter::Clock;

const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);

TEST(LimiterKey, IPv4AddressesAndIPv6Slash64s) {
  struct Case {
    const char* A;
    const char* B;
    bool Same;
  };
  const Case cases[] = {
      {"203.0.113.9", "::ffff:203.0.113.9", true},
      {"203.0.113.9", "::FFFF:cb00:7109", true},
      {"203.0.113.9", "203.0.113.10", false},
      {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},
      {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
      {"fe80::1%eth0", "fe80::2", true},
      {"127.0.0.1", "::1", false},
      {"0.0.0.0", "::", false},
      // An IPv4 address is not the /64 its bytes would name in IPv6.
      {"::ffff:203.0.113.9", "::", false},
      // Whatever is no address shares one bucket.
      {"example.org", "", true},
      {"1.2.3", "::ffff:1.2.3.4.5", true},
      {"203.0.113.9 ", "[::1]", true},
      {"example.org", "0.0.0.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyOf(c.A) == KeyOf(c.B), c.Same) << c.A << " / " << c.B;
  EXPECT_EQ(KeyOf(std::string(300, '1')), KeyOf("x"));
}

// How many submissions a fresh bucket admits at one moment, and the wait
// it then tells: --submissions-per-minute N is N at the nominal cost a
// minute, N of them at once, and cheaper rounds count for less.
TEST(Limiter, AllowanceOfSubmissionsPerMinute) {
  struct Case {
    int PerMinute;
    Micros Cost;  // what each admitted job is charged
    int Admitted;
    int RetryAfter;
  };
  const Case cases[] = {
      {1, NominalCost, 1, 60},
      {3, NominalCost, 3, 20},
      {10, NominalCost, 10, 6},
      {600, NominalCost, 600, 1},
      // Real rounds of 5 ms: while the debt leaves room for a
      // reservation, (1000 - 100) / 5 + 1 of them.
      {10, milliseconds(5), 181, 1},
      // A replay that ran out of the verifier's budget: the bucket owes
      // two seconds at one a minute, and the wait says so.
      {10, milliseconds(2000), 1, 2 * 60 - 60 + 6},
  };
  for (const Case& c : cases) {
    MemoryLimiter limit(Allowance::SubmissionsPerMinute(c.PerMinute), 64);
    const Key key = KeyOf("198.51.100.7");
    int admitted = 0;
    Admission a;
    while ((a = limit.Admit(key, T0)).Allowed && admitted < 100000) {
      limit.Charge(key, c.Cost, T0);
      ++admitted;
    }
    EXPECT_EQ(admitted, c.Admitted) << c.PerMinute << " at " << c.Cost.count();
    EXPECT_EQ(a.RetryAfter, c.RetryAfter) << c.PerMinute << " at " << c.Cost.count();
    // Another client has a bucket of its own.
    EXPECT_TRUE(limit.Admit(KeyOf("198.51.100.8"), T0).Allowed);
  }
}

// A 503 gives the reservation back: the same instant admits as many
// again. A refund after the bucket filled does not make it overflow.
TEST(Limiter, RefundGivesBackWhatAdmitTook) {
  MemoryLimiter limit(Allowance::SubmissionsPerMinute(10), 64);
  const Key key = KeyOf("2001:db8::5");
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(limit.Admit(key, T0).Allowed);
    EXPECT_FALSE(limit.Admit(key, T0).Allowed);
    for (int i = 0; i < 10; ++i) limit.Refund(key, T0);
  }
  EXPECT_EQ(limit.Filling(T0), 0u);

  ASSERT_TRUE(limit.Admit(key, T0).Allowed);
  const auto later = T0 + seconds(61);
  limit.Refund(key, later);
  int admitted = 0;
  while (limit.Admit(key, later).Allowed) ++admitted;
  EXPECT_EQ(admitted, 10);

  // Nothing taken, nothing to give: a refund for a stranger is no credit.
  const Key stranger = KeyOf("2001:db8:0:1::5");
  limit.Refund(stranger, later);
  admitted = 0;
  while (limit.Admit(stranger, later).Allowed) ++admitted;
  EXPECT_EQ(admitted, 10);
}

// A client that waits as long as it was told and sends again is admitted,
// whatever its jobs cost, from nothing to the verifier's whole budget.
TEST(Limiter, ObeyingRetryAfterIsNeverRefusedTwice) {
  std::mt19937 random(20261219);
  for (const int perMinute : {1, 3, 10, 37}) {
    MemoryLimiter limit(Allowance::SubmissionsPerMinute(perMinute), 64);
    const Key key = KeyOf("192.0.2.44");
    auto now = T0;
    int refused = 0;
    for (int step = 0; step < 20000; ++step) {
      const Admission a = limit.Admit(key, now);
      if (!a.Allowed) {
        ASSERT_GE(a.RetryAfter, 1);
        ++refused;
        now += seconds(a.RetryAfter);
        ASSERT_TRUE(limit.Admit(key, now).Allowed) << perMinute << " step " << step;
      }
      const Micros costs[] = {Micros(0), milliseconds(5), NominalCost, milliseconds(2000),
                              Micros(std::uniform_int_distribution<int>(0, 150000)(random))};
      limit.Charge(key, costs[random() % 5], now);
      now += milliseconds(std::uniform_int_distribution<int>(0, 3000)(random));
    }
    EXPECT_GT(refused, 0) << perMinute;  // the client did run into its limit
  }
}

// Ten million clients, all still owing, in a table of fixed size: the
// bytes held do not grow, a client that owes the most keeps its debt
// through the churn, and all of it is gone once the buckets are full.
TEST(Limiter, TenMillionClientsInBoundedMemory) {
  MemoryLimiter limit(Allowance::SubmissionsPerMinute(10));
  const std::size_t bytes = limit.BytesHeld();
  EXPECT_LE(bytes, std::size_t{64} << 20);

  const Key heavy = KeyOf("203.0.113.200");
  while (limit.Admit(heavy, T0).Allowed) {
  }
  auto now = T0;
  for (std::uint64_t i = 0; i < 10'000'000; ++i) {
    const Key k{0x2001'0db8'0000'0000 + i};  // ten million /64s
    ASSERT_TRUE(limit.Admit(k, now).Allowed);
    limit.Charge(k, milliseconds(5 + static_cast<int>(i % 96)), now);
    if (i % 1'000'000 == 0) now += milliseconds(1);
  }
  EXPECT_EQ(limit.BytesHeld(), bytes);
  EXPECT_GT(limit.Filling(now), MemoryLimiter::DefaultSlots / 2);
  EXPECT_FALSE(limit.Admit(heavy, now).Allowed);
  EXPECT_EQ(limit.Filling(now + seconds(61)), 0u);
}

TEST(Limiter, TheServersChoiceOfLimiter) {
  const auto none = OpenLimiter("sqlite:ranking.db", 0);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(none->Admit(KeyOf("192.0.2.1")).Allowed);
  EXPECT_NE(dynamic_cast<MemoryLimiter*>(OpenLimiter("sqlite:ranking.db", 10).get()), nullptr);
}

std::int64_t Rows(const std::string& db) {
  pqxx::connection c(db);
  return pqxx::nontransaction(c).exec1("SELECT COUNT(*) FROM submission_buckets")[0].as<std::int64_t>();
}

// Two servers on one database share each client's bucket; rows of full
// buckets are swept; a database that went away refuses (503), it does not
// wave submissions through.
TEST(PostgresLimiter, TwoServersShareOneBucket) {
  testing::PostgresCluster cluster(20);
  const std::string db = cluster.CreateDatabase("limiter");
  PostgresLimiter a(db, Allowance::SubmissionsPerMinute(3));
  PostgresLimiter b(db, Allowance::SubmissionsPerMinute(3));
  const Key key = KeyOf("2001:db8:77::1");

  ASSERT_TRUE(a.Admit(key).Allowed);
  ASSERT_TRUE(b.Admit(key).Allowed);
  ASSERT_TRUE(a.Admit(key).Allowed);
  Admission refused = b.Admit(key);
  EXPECT_FALSE(refused.Allowed);
  EXPECT_GE(refused.RetryAfter, 19);
  EXPECT_LE(refused.RetryAfter, 20);
  EXPECT_TRUE(a.Admit(KeyOf("2001:db8:78::1")).Allowed);

  // A 503 on one server gives the other room again.
  a.Refund(key);
  EXPECT_TRUE(b.Admit(key).Allowed);
  EXPECT_FALSE(a.Admit(key).Allowed);
  // Three cheap rounds settled, room for many more; then one replay at
  // the verifier's whole budget owes 2 s at 0.3 s a minute.
  for (int i = 0; i < 3; ++i) b.Charge(key, milliseconds(5));
  int admitted = 0;
  while (a.Admit(key).Allowed && admitted < 100) {
    a.Charge(key, milliseconds(5));
    ++admitted;
  }
  EXPECT_GT(admitted, 30);
  EXPECT_LT(admitted, 60);
  b.Charge(key, milliseconds(2000));
  refused = a.Admit(key);
  EXPECT_FALSE(refused.Allowed);
  EXPECT_GE(refused.RetryAfter, 380);

  // Many at once on both servers: one row, admitted as by one server.
  PostgresLimiter c(db, Allowance::SubmissionsPerMinute(10));
  PostgresLimiter d(db, Allowance::SubmissionsPerMinute(10));
  std::atomic<int> passed = 0;
  {
    std::vector<std::jthread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 5; ++i) passed += (t % 2 ? c : d).Admit(KeyOf("192.0.2.77")).Allowed;
      });
    }
  }
  EXPECT_EQ(passed, 10);

  // Buckets full again are rows no more.
  PostgresLimiter quick(db, Allowance::SubmissionsPerMinute(1000000));
  for (std::uint64_t i = 0; i < 50; ++i) ASSERT_TRUE(quick.Admit(Key{i}).Allowed);
  EXPECT_EQ(Rows(db), 53);
  std::this_thread::sleep_for(milliseconds(10));
  quick.Sweep();
  EXPECT_EQ(Rows(db), 3);
  // Past its bound the table keeps the clients that owe the most.
  PostgresLimiter small(db, Allowance::SubmissionsPerMinute(10), seconds(10), 5);
  for (std::uint64_t i = 0; i < 20; ++i) {
    ASSERT_TRUE(small.Admit(Key{100 + i}).Allowed);
    small.Charge(Key{100 + i}, milliseconds(5));
  }
  small.Sweep();
  EXPECT_EQ(Rows(db), 5);
  EXPECT_FALSE(a.Admit(key).Allowed);

  cluster.Stop();
  EXPECT_THROW(a.Admit(key), DatabaseError);
  EXPECT_THROW(a.Admit(KeyOf("192.0.2.9")), DatabaseError);
  // Stopped as in a crash: PostgreSQL empties the buckets, and the same
  // limiter carries on with the next connection.
  cluster.Start();
  EXPECT_TRUE(a.Admit(key).Allowed);
}

}  // namespace
}  // namespace kirruvat::ranking
