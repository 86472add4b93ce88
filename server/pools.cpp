#include "server/pools.h"

namespace kirruvat::ranking {

WorkQueue::WorkQueue(std::size_t threads, std::size_t capacity) : capacity_(capacity) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkQueue::~WorkQueue() { Shutdown(); }

void WorkQueue::Push(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  space_.wait(lock, [this] { return tasks_.size() < capacity_ || stopping_; });
  tasks_.push_back(std::move(task));
  ready_.notify_one();
}

bool WorkQueue::TryPush(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopping_ || tasks_.size() >= capacity_) return false;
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
  space_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void WorkQueue::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return !tasks_.empty() || stopping_; });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    space_.notify_one();
    task();
  }
}

}  // namespace kirruvat::ranking
