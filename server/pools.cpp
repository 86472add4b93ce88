#include "server/pools.h"

namespace kirruvat::ranking {

WorkQueue::WorkQueue(std::size_t threads, std::size_t capacity) : Capacity(capacity) {
  Threads.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) Threads.emplace_back([this] { Work(); });
}

WorkQueue::~WorkQueue() { Shutdown(); }

bool WorkQueue::TryPush(Task task) {
  std::lock_guard lock(Mutex);
  // What counts is the work taken on, running or waiting, so a burst is
  // measured the same whether or not a worker has picked up the first
  // task yet.
  if (Stopping || Tasks.size() + Busy >= Threads.size() + Capacity) return false;
  Tasks.push_back(std::move(task));
  Ready.notify_one();
  return true;
}

void WorkQueue::Shutdown() {
  {
    std::lock_guard lock(Mutex);
    Stopping = true;
  }
  Ready.notify_all();
  for (auto& t : Threads) {
    if (t.joinable()) t.join();
  }
}

void WorkQueue::Work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(Mutex);
      Ready.wait(lock, [this] { return !Tasks.empty() || Stopping; });
      if (Tasks.empty()) return;
      task = std::move(Tasks.front());
      Tasks.pop_front();
      ++Busy;
    }
    Then then = task(Stop.get_token());
    {
      std::lock_guard lock(Mutex);
      --Busy;
    }
    if (then) then();
  }
}

}  // namespace kirruvat::ranking
