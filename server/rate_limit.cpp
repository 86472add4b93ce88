/*
 * Limits each client by the CPU time its jobs use. A client's bucket is stored as one number, the
 * moment it will be full again, so it refills without a timer. Admit moves that moment forward by
 * a fixed reservation; afterwards Charge corrects it to the real cost, or Refund takes the
 * reservation back. The buckets lie in a fixed table of small sets guarded by one mutex.
 */
#include "server/rate_limit.h"

#include <arpa/inet.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "server/rate_limit_postgres.h"

namespace kirruvat::ranking {

namespace {

constexpr std::uint64_t IPv4Block = 0x0000'FFFF'0000'0000;
// 0001::/64, reserved like the IPv4 block: no peer has it.
constexpr std::uint64_t NotAnAddress = 0x0001'0000'0000'0000;

std::uint64_t BigEndian(const unsigned char* bytes, int count) {
  std::uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = v << 8 | bytes[i];
  return v;
}

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E37'79B9'7F4A'7C15;
  x = (x ^ (x >> 30)) * 0xBF58'476D'1CE4'E5B9;
  x = (x ^ (x >> 27)) * 0x94D0'49BB'1331'11EB;
  return x ^ (x >> 31);
}

std::int64_t MicrosOf(MemoryLimiter::Clock::time_point t) {
  return std::chrono::duration_cast<Micros>(t.time_since_epoch()).count();
}

}  // namespace

// The IPv4 and IPv4-mapped IPv6 forms of one address give the same key. Other IPv6 addresses keep
// their first 64 bits, so a whole /64 shares one bucket, and all text that does not parse shares
// another.
Key KeyOf(std::string_view address) {
  address = address.substr(0, address.find('%'));
  std::array<char, INET6_ADDRSTRLEN + 1> text{};
  if (address.empty() || address.size() >= text.size()) return Key{NotAnAddress};
  std::memcpy(text.data(), address.data(), address.size());
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET, text.data(), bytes.data()) == 1) return Key{IPv4Block | BigEndian(bytes.data(), 4)};
  if (inet_pton(AF_INET6, text.data(), bytes.data()) != 1) return Key{NotAnAddress};
  constexpr std::array<unsigned char, 12> mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::equal(mapped.begin(), mapped.end(), bytes.begin())) return Key{IPv4Block | BigEndian(bytes.data() + 12, 4)};
  return Key{BigEndian(bytes.data(), 8)};
}

Allowance Allowance::SubmissionsPerMinute(int n) {
  Allowance a;
  if (n <= 0) return a;
  a.PerMinute = NominalCost * n;
  a.Burst = a.PerMinute;
  return a;
}

// The wall time in which the bucket regains this much CPU time, rounded up: at 6 s of CPU per
// minute, a job of 1 s takes 10 s to refill.
std::int64_t Allowance::RefillMicros(Micros cpu) const {
  // An hour bounds what one job can be charged, and keeps the product in
  // range.
  const std::int64_t c = std::clamp<std::int64_t>(cpu.count(), 0, 3'600'000'000);
  const std::int64_t gain = std::max<std::int64_t>(PerMinute.count(), 1);
  return (c * 60'000'000 + gain - 1) / gain;
}

int RetryAfterSeconds(std::int64_t waitMicros) {
  const std::int64_t seconds = (waitMicros + 999'999) / 1'000'000;
  return static_cast<int>(std::clamp<std::int64_t>(seconds, 1, 86400));
}

// Counts the calling thread alone, so a job's start and end must be read on the same thread.
Micros ThreadCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::duration_cast<Micros>(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}

MemoryLimiter::MemoryLimiter(Allowance allowance, std::size_t slots)
    : ClientAllowance(allowance),
      Window(allowance.RefillMicros(allowance.Burst)),
      Reserve(allowance.RefillMicros(allowance.Reserve)),
      Seed(std::random_device{}() | std::uint64_t{std::random_device{}()} << 32) {
  // A bucket smaller than one reservation would refuse everything.
  Window = std::max(Window, Reserve);
  // A power of two lets SetMask replace a division: with four ways, 1000 slots asked for become
  // 256 sets.
  std::size_t sets = 1;
  while (sets * SetWays < slots) sets *= 2;
  SetMask = sets - 1;
  // Zeroed pages from the system: the table costs memory as it is used,
  // up to its size, and never more.
  Slots = static_cast<Slot*>(std::calloc(sets * SetWays, sizeof(Slot)));
  if (!Slots) throw std::bad_alloc();
}

MemoryLimiter::~MemoryLimiter() { std::free(Slots); }

std::size_t MemoryLimiter::BytesHeld() const { return sizeof(*this) + (SetMask + 1) * SetWays * sizeof(Slot); }

std::size_t MemoryLimiter::Filling(Clock::time_point now) const {
  const std::int64_t n = MicrosOf(now);
  std::lock_guard lock(Mutex);
  return static_cast<std::size_t>(
      std::count_if(Slots, Slots + (SetMask + 1) * SetWays, [n](const Slot& s) { return s.FullAt > n; }));
}

MemoryLimiter::Slot* MemoryLimiter::Find(const Key& key, std::int64_t now) {
  Slot* set = Slots + (Mix(key.Value ^ Seed) & SetMask) * SetWays;
  for (std::size_t i = 0; i < SetWays; ++i) {
    if (set[i].Key == key.Value && set[i].FullAt > now) return &set[i];
  }
  return nullptr;
}

// Call with Mutex held and only after Find found nothing, or a key could get two slots. Takes the
// first slot whose bucket is full again, else the one that would fill soonest; the client pushed
// out starts over with a full bucket.
MemoryLimiter::Slot& MemoryLimiter::Place(const Key& key, std::int64_t now) {
  Slot* set = Slots + (Mix(key.Value ^ Seed) & SetMask) * SetWays;
  Slot* chosen = &set[0];
  for (std::size_t i = 0; i < SetWays; ++i) {
    if (set[i].FullAt <= now) {
      chosen = &set[i];
      break;
    }
    if (set[i].FullAt < chosen->FullAt) chosen = &set[i];
  }
  chosen->Key = key.Value;
  chosen->FullAt = now;
  return *chosen;
}

// With a Window of 60 s and a Reserve of 10 s, a bucket full again in 55 s is 5 s over and is
// refused with a wait of 5 s; at 50 s it is admitted and moves to 60 s. A refusal leaves the
// bucket as it was.
Admission MemoryLimiter::Admit(const Key& key, Clock::time_point now) {
  const std::int64_t n = MicrosOf(now);
  std::lock_guard lock(Mutex);
  Slot* slot = Find(key, n);
  const std::int64_t start = slot ? slot->FullAt : n;
  // The reservation must fit in the bucket; the wait is until it does,
  // whatever the job then costs, since Admit asks for no more than that.
  const std::int64_t over = start + Reserve - n - Window;
  if (over > 0) return {false, RetryAfterSeconds(over)};
  if (!slot) slot = &Place(key, n);
  slot->FullAt = start + Reserve;
  return {};
}

void MemoryLimiter::Settle(const Key& key, std::int64_t wallDelta, std::int64_t now) {
  std::lock_guard lock(Mutex);
  Slot* slot = Find(key, now);
  if (wallDelta < 0) {
    // Giving back: a bucket that filled in the meantime, or gave way, has
    // nothing to give back to.
    if (slot) slot->FullAt += wallDelta;
    return;
  }
  if (wallDelta == 0) return;
  if (!slot) slot = &Place(key, now);
  // Not capped at Window: a job dearer than the bucket leaves a debt that later calls to Admit
  // wait out.
  slot->FullAt += wallDelta;
}

// Admit has already counted Reserve, so only the difference is booked: with a Reserve of 10 s, a
// job worth 4 s gives 6 s back. A second call for the same job would book it twice.
void MemoryLimiter::Charge(const Key& key, Micros cpu, Clock::time_point now) {
  Settle(key, ClientAllowance.RefillMicros(cpu) - Reserve, MicrosOf(now));
}

void MemoryLimiter::Refund(const Key& key, Clock::time_point now) { Settle(key, -Reserve, MicrosOf(now)); }

std::unique_ptr<SubmissionLimiter> OpenLimiter(const std::string& db, int submissionsPerMinute) {
  const Allowance allowance = Allowance::SubmissionsPerMinute(submissionsPerMinute);
  // Checked first, so that no database is opened when there is no limit.
  if (allowance.Unlimited()) return std::make_unique<NoLimit>();
  if (db.starts_with("postgresql://") || db.starts_with("postgres://")) return OpenPostgresLimiter(db, allowance);
  return std::make_unique<MemoryLimiter>(allowance);
}

}  // namespace kirruvat::ranking
