#include "server/rate_limit.h"

namespace kirruvat::ranking {

bool RateLimit::Allow(const std::string& address, Clock::time_point now) {
  if (perMinute_ <= 0) return true;
  std::lock_guard lock(mutex_);
  // Addresses seen once are swept out, so the table stays as large as one
  // minute's worth of clients.
  if (now - lastSweep_ > std::chrono::seconds(60)) Forget(now);
  auto& times = recent_[address];
  while (!times.empty() && now - times.front() >= std::chrono::seconds(60)) times.pop_front();
  if (static_cast<int>(times.size()) >= perMinute_) return false;
  times.push_back(now);
  return true;
}

void RateLimit::Forget(Clock::time_point now) {
  lastSweep_ = now;
  for (auto it = recent_.begin(); it != recent_.end();) {
    if (it->second.empty() || now - it->second.back() >= std::chrono::seconds(60))
      it = recent_.erase(it);
    else
      ++it;
  }
}

}  // namespace kirruvat::ranking
