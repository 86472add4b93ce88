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
  ConnectionPool(Opener open, std::size_t maxOpen) : open_(std::move(open)), maxOpen_(maxOpen) {}

  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> c) : pool_(pool), connection_(std::move(c)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.GiveBack(broken_ ? nullptr : std::move(connection_)); }
    Connection& operator*() { return *connection_; }
    Connection* operator->() { return connection_.get(); }
    // The database failed under this connection: it is closed, and so are
    // the idle ones, which most likely lost the same server.
    void MarkBroken() {
      broken_ = true;
      pool_.DropIdle();
    }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<Connection> connection_;
    bool broken_ = false;
  };

  Lease Borrow() {
    std::unique_lock lock(mutex_);
    if (!returned_.wait_for(lock, std::chrono::seconds(5), [this] { return !idle_.empty() || openCount_ < maxOpen_; }))
      throw DatabaseError("every database connection is busy");
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(c));
    }
    // Opened outside the lock: connecting can take a while.
    ++openCount_;
    lock.unlock();
    try {
      return Lease(*this, open_());
    } catch (...) {
      lock.lock();
      --openCount_;
      returned_.notify_one();
      throw;
    }
  }

 private:
  void DropIdle() {
    std::lock_guard lock(mutex_);
    openCount_ -= idle_.size();
    idle_.clear();
    returned_.notify_all();
  }
  // An empty one stands for a connection that was closed.
  void GiveBack(std::unique_ptr<Connection> c) {
    std::lock_guard lock(mutex_);
    if (c)
      idle_.push_back(std::move(c));
    else
      --openCount_;
    returned_.notify_one();
  }

  Opener open_;
  std::size_t maxOpen_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t openCount_ = 0;
};

}  // namespace kirruvat::ranking
