// What one client may cost the ranking: a bucket of verification CPU time
// per client network (an IPv4 address, an IPv6 /64), not a count of
// requests, since one replay can cost twenty times another to re-simulate.
//
// A submission asks Admit first, which takes a reservation of the nominal
// cost from the bucket (so a burst of parallel requests cannot all pass on
// one full bucket); after the job, Charge settles the reservation against
// the CPU time the job really took, or Refund gives it back when nothing
// was done for the client (every verifier busy, the database down).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kirruvat::ranking {

// Whom a bucket belongs to. An IPv6 client is its /64, the smallest block
// a subscriber is handed, so that one line cannot take 2^64 buckets; an
// IPv4 client, also when written as an IPv4-mapped IPv6 address, is its
// address, kept as 0000:ffff:a.b.c.d::/64, in the block 0000::/8 that
// the IETF keeps reserved, so that no IPv6 peer shares its bucket.
struct Key {
  std::uint64_t Value = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

// Textual IPv4 or IPv6 (a zone such as %eth0 is dropped). Text that is no
// address shares one key with all other such text: whatever the proxy
// sent, it cannot be used to get a bucket per request.
Key KeyOf(std::string_view address);

using Micros = std::chrono::microseconds;

// The CPU time a real replay may take to verify at the most: what a
// submission reserves, and the unit of --submissions-per-minute.
inline constexpr Micros NominalCost{100000};

struct Allowance {
  Micros Burst{0};      // what a full bucket holds
  Micros PerMinute{0};  // what it gains each minute
  Micros Reserve = NominalCost;

  // N submissions a minute at the nominal cost, N of them at once: a
  // bucket that holds one minute's gain. 0 means no limit.
  static Allowance SubmissionsPerMinute(int n);
  bool Unlimited() const { return PerMinute <= Micros::zero(); }
  // The microseconds in which the bucket gains cpu, rounded up, so that
  // what a job costs is never under-counted. Buckets are kept as the time
  // at which they are full again, and this is how a cost moves it.
  std::int64_t RefillMicros(Micros cpu) const;
};

struct Admission {
  bool Allowed = true;
  int RetryAfter = 0;  // when refused: the whole seconds after which the same request is allowed
};

// A wait in whole seconds, rounded up: at least 1, at most a day.
int RetryAfterSeconds(std::int64_t waitMicros);

// The interface the server calls. Admit may throw DatabaseError (the
// shared buckets cannot be read: the submission is answered 503); Charge
// and Refund as well, after which the job's answer still stands.
class SubmissionLimiter {
 public:
  virtual ~SubmissionLimiter() = default;
  virtual Admission Admit(const Key& key) = 0;
  // cpu: what the job took; a submission that costs no verification (a
  // pass word) is charged NominalCost, so that N of them pass a minute.
  virtual void Charge(const Key& key, Micros cpu) = 0;
  virtual void Refund(const Key& key) = 0;
};

// The CPU time the calling thread has used so far: read before and after a
// verification, the difference is what Charge is told.
Micros ThreadCpuTime();

// The buckets in this process, for a server that is alone on its database
// (SQLite). A fixed table: it holds the same bytes for ten clients as for
// ten million, and a full bucket is no entry at all, so entries expire by
// themselves as their buckets fill up again. When every place a client
// could take is held by a bucket still filling, the one nearest to full
// gives way: that client gets a full bucket a little early, and nobody is
// ever refused for lack of room.
class MemoryLimiter final : public SubmissionLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  // slots is rounded up to a whole number of sets of SetWays.
  explicit MemoryLimiter(Allowance allowance, std::size_t slots = DefaultSlots);
  ~MemoryLimiter() override;
  MemoryLimiter(const MemoryLimiter&) = delete;
  MemoryLimiter& operator=(const MemoryLimiter&) = delete;

  Admission Admit(const Key& key) override { return Admit(key, Clock::now()); }
  void Charge(const Key& key, Micros cpu) override { Charge(key, cpu, Clock::now()); }
  void Refund(const Key& key) override { Refund(key, Clock::now()); }

  Admission Admit(const Key& key, Clock::time_point now);
  void Charge(const Key& key, Micros cpu, Clock::time_point now);
  void Refund(const Key& key, Clock::time_point now);

  // Everything this limiter holds, the table included.
  std::size_t BytesHeld() const;
  // Buckets not yet full again at now.
  std::size_t Filling(Clock::time_point now) const;

  static constexpr std::size_t SetWays = 8;
  // 16 MiB.
  static constexpr std::size_t DefaultSlots = std::size_t{1} << 20;

 private:
  struct Slot {
    std::uint64_t Key;
    std::int64_t FullAt;  // microseconds on the clock: when the bucket is full again; <= now: no entry
  };
  Slot* Find(const Key& key, std::int64_t now);
  Slot& Place(const Key& key, std::int64_t now);
  void Settle(const Key& key, std::int64_t wallDelta, std::int64_t now);

  Allowance ClientAllowance;
  std::int64_t Window;   // microseconds in which an empty bucket fills
  std::int64_t Reserve;  // the reservation's refill time, in microseconds
  std::uint64_t Seed;
  std::size_t SetMask;
  Slot* Slots;
  mutable std::mutex Mutex;
};

// The buckets in the PostgreSQL database the servers share, so that two
// servers allow one client what one would. See rate_limit_postgres.cpp.
std::unique_ptr<SubmissionLimiter> OpenPostgresLimiter(const std::string& url, Allowance allowance);

// No limit: every submission is admitted, nothing is kept.
class NoLimit final : public SubmissionLimiter {
 public:
  Admission Admit(const Key&) override { return {}; }
  void Charge(const Key&, Micros) override {}
  void Refund(const Key&) override {}
};

// The limiter for the server's --db and --submissions-per-minute: shared
// buckets on PostgreSQL, buckets in memory on SQLite. Throws DatabaseError
// when PostgreSQL cannot be reached.
std::unique_ptr<SubmissionLimiter> OpenLimiter(const std::string& db, int submissionsPerMinute);

}  // namespace kirruvat::ranking
