// The bounded thread pools of the server: database reads and replay
// verifications run off the HTTP engine's threads, each on a pool that
// refuses work at once when its workers and its short queue are busy, so
// that a flood gets 503 while everything else is still served.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace kirruvat::ranking {

class WorkQueue {
 public:
  // A task is given the pool's stop token: once the pool is told to stop,
  // running tasks should end soon, and tasks that start then should end
  // at once. What it returns is run once its place in the pool is free
  // again (the answer to the client goes there), so a client that sends
  // again as soon as it is answered finds the place free.
  using Then = std::function<void()>;
  using Task = std::function<Then(std::stop_token)>;

  WorkQueue(std::size_t threads, std::size_t capacity);
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  ~WorkQueue();

  // Refuses instead of waiting: false when the workers are all busy and
  // capacity tasks are waiting already, or the pool is shutting down.
  bool TryPush(Task task);
  // Asks the tasks to end; they are still run, so each answers its client.
  void RequestStop() { Stop.request_stop(); }
  // Runs what is queued, then joins the threads.
  void Shutdown();

 private:
  void Work();

  std::size_t Capacity;
  std::mutex Mutex;
  std::condition_variable Ready;
  std::deque<Task> Tasks;
  std::size_t Busy = 0;
  bool Stopping = false;
  std::stop_source Stop;
  std::vector<std::thread> Threads;
};

}  // namespace kirruvat::ranking
