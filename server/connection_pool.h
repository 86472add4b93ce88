// A bounded pool of database connections shared by the request threads:
// a thread borrows one for one unit of work and gives it back. At most a
// fixed number are open at once (a PostgreSQL server shared by several
// ranking servers has a limit of its own), and a thread that finds them
// all lent out waits a bounded time, then fails like a database that does
// not answer. A connection that failed is closed instead of given back,
// and a new one is opened on a later borrow, so a database that went away
// and came back is used again without a restart.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "server/store.h"

namespace kirruvat::ranking {

// Per server process: two servers on one PostgreSQL stay inside its
// default limit of 100 connections. SQLite's connections live inside the
// process and cost only memory: one per request thread at most.
inline constexpr std::size_t MaxPostgresConnections = 32;
inline constexpr std::size_t MaxSqliteConnections = 1024;

template <typename Connection>
class ConnectionPool {
 public:
  using Opener = std::function<std::unique_ptr<Connection>()>;
  ConnectionPool(Opener open, std::size_t maxOpen) : Open(std::move(open)), MaxOpen(maxOpen) {}

  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> c) : Pool(pool), Leased(std::move(c)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { Pool.GiveBack(Broken ? nullptr : std::move(Leased)); }
    Connection& operator*() { return *Leased; }
    Connection* operator->() { return Leased.get(); }
    // The database failed under this connection: it is closed, and so are
    // the idle ones, which most likely lost the same server.
    void MarkBroken() {
      Broken = true;
      Pool.DropIdle();
    }

   private:
    ConnectionPool& Pool;
    std::unique_ptr<Connection> Leased;
    bool Broken = false;
  };

  Lease Borrow() {
    std::unique_lock lock(Mutex);
    if (!Returned.wait_for(lock, std::chrono::seconds(5), [this] { return !Idle.empty() || OpenCount < MaxOpen; }))
      throw DatabaseError("every database connection is busy");
    if (!Idle.empty()) {
      auto c = std::move(Idle.back());
      Idle.pop_back();
      return Lease(*this, std::move(c));
    }
    // Opened outside the lock: connecting can take a while.
    ++OpenCount;
    lock.unlock();
    try {
      return Lease(*this, Open());
    } catch (...) {
      lock.lock();
      --OpenCount;
      Returned.notify_one();
      throw;
    }
  }

 private:
  void DropIdle() {
    std::lock_guard lock(Mutex);
    OpenCount -= Idle.size();
    Idle.clear();
    Returned.notify_all();
  }
  // An empty one stands for a connection that was closed.
  void GiveBack(std::unique_ptr<Connection> c) {
    std::lock_guard lock(Mutex);
    if (c)
      Idle.push_back(std::move(c));
    else
      --OpenCount;
    Returned.notify_one();
  }

  Opener Open;
  std::size_t MaxOpen;
  std::mutex Mutex;
  std::condition_variable Returned;
  std::vector<std::unique_ptr<Connection>> Idle;
  std::size_t OpenCount = 0;
};

}  // namespace kirruvat::ranking
