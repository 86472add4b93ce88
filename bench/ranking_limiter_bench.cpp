// The submission limiter under ten million clients, each admitted and
// charged once on the real clock: the time per submission, and the memory
// the process gains (resident set, read from /proc) against what the
// limiter says it holds. The figure to watch is rss_gain_MiB: at most
// 64 MiB whatever the number of clients.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>

#include "server/rate_limit.h"

namespace {

using namespace kirruvat::ranking;

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void LimiterTenMillionClients(benchmark::State& state) {
  constexpr std::uint64_t Clients = 10'000'000;
  for (auto _ : state) {
    const double before = ResidentMiB();
    MemoryLimiter limit(Allowance::SubmissionsPerMinute(10));
    for (std::uint64_t i = 0; i < Clients; ++i) {
      const Key k{0x2001'0db8'0000'0000 + i};
      if (limit.Admit(k).Allowed) limit.Charge(k, std::chrono::milliseconds(5 + static_cast<int>(i % 96)));
    }
    state.counters["rss_gain_MiB"] = ResidentMiB() - before;
    state.counters["held_MiB"] = static_cast<double>(limit.BytesHeld()) / (1 << 20);
    state.counters["ns_per_client"] =
        benchmark::Counter(static_cast<double>(Clients), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
}
BENCHMARK(LimiterTenMillionClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
