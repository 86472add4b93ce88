// The bounded thread pools of the server. Connections wait in a queue of
// fixed size (past it the acceptor waits, and new connections wait in
// the kernel's listen backlog); replay verifications run on a pool that
// refuses work at once when its workers and its short queue are busy, so
// that a flood of submissions gets 503 while page views are served.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kirruvat::ranking {

class WorkQueue {
 public:
  WorkQueue(std::size_t threads, std::size_t capacity);
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  ~WorkQueue();

  // Waits while the queue is full.
  void Push(std::function<void()> task);
  // Refuses instead of waiting.
  bool TryPush(std::function<void()> task);
  // Runs what is queued, then joins the threads.
  void Shutdown();

 private:
  void Work();

  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// cpp-httplib's hook for the connection threads.
class ConnectionQueue final : public httplib::TaskQueue {
 public:
  ConnectionQueue(std::size_t threads, std::size_t capacity) : queue_(threads, capacity) {}
  void enqueue(std::function<void()> fn) override { queue_.Push(std::move(fn)); }
  void shutdown() override { queue_.Shutdown(); }

 private:
  WorkQueue queue_;
};

template <typename Result>
class VerificationPool {
 public:
  // workers threads, and as many submissions again waiting for one.
  explicit VerificationPool(std::size_t workers) : limit_(2 * workers), queue_(workers, 2 * workers) {}

  // Empty when the pool is full. What counts is the work taken on, running
  // or waiting, so a burst is measured the same whether or not a worker
  // has picked up the first job yet.
  std::optional<std::future<Result>> TrySubmit(std::function<Result()> job) {
    if (taken_.fetch_add(1) >= limit_) {
      taken_.fetch_sub(1);
      return std::nullopt;
    }
    // The place is given back before the answer is ready, so a client
    // that submits again at once finds it free.
    auto task = std::make_shared<std::packaged_task<Result()>>([this, job = std::move(job)] {
      struct GiveBack {
        std::atomic<std::size_t>& taken;
        ~GiveBack() { taken.fetch_sub(1); }
      } giveBack{taken_};
      return job();
    });
    auto future = task->get_future();
    if (!queue_.TryPush([task] { (*task)(); })) {
      taken_.fetch_sub(1);
      return std::nullopt;
    }
    return future;
  }
  void Shutdown() { queue_.Shutdown(); }

 private:
  std::size_t limit_;
  std::atomic<std::size_t> taken_ = 0;
  WorkQueue queue_;
};

}  // namespace kirruvat::ranking
