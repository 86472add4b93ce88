// Submissions per client address in a sliding minute.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kirruvat::ranking {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RateLimit(int perMinute) : perMinute_(perMinute) {}

  // Counts the attempt when it is allowed.
  bool Allow(const std::string& address, Clock::time_point now = Clock::now());

 private:
  void Forget(Clock::time_point now);

  int perMinute_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> recent_;
  Clock::time_point lastSweep_{};
};

}  // namespace kirruvat::ranking
