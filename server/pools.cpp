#include "server/pools.h"

namespace kirruvat::ranking {

WorkQueue::WorkQueue(std::size_t threads, std::size_t capacity) : capacity_(capacity) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkQueue::~WorkQueue() { Shutdown(); }

bool WorkQueue::TryPush(Task task) {
  std::lock_guard lock(mutex_);
  // What counts is the work taken on, running or waiting, so a burst is
  // measured the same whether or not a worker has picked up the first
  // task yet.
  if (stopping_ || tasks_.size() + busy_ >= threads_.size() + capacity_) return false;
  tasks_.push_back(std::move(task));
  ready_.notify_one();
  return true;
}

void WorkQueue::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void WorkQueue::Work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return !tasks_.empty() || stopping_; });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      ++busy_;
    }
    Then then = task(stop_.get_token());
    {
      std::lock_guard lock(mutex_);
      --busy_;
    }
    if (then) then();
  }
}

}  // namespace kirruvat::ranking
