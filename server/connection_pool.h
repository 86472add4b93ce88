// A small pool of database connections shared by the request threads:
// a thread borrows one for one unit of work and gives it back. A
// connection that failed is dropped instead, and a new one is opened on
// the next borrow, so a database that went away and came back is used
// again without a restart.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kirruvat::ranking {

template <typename Connection>
class ConnectionPool {
 public:
  using Opener = std::function<std::unique_ptr<Connection>()>;
  explicit ConnectionPool(Opener open) : open_(std::move(open)) {}

  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> c) : pool_(pool), connection_(std::move(c)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
      if (connection_ && !broken_) pool_.GiveBack(std::move(connection_));
    }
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
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(c));
      }
    }
    return Lease(*this, open_());
  }

 private:
  void DropIdle() {
    std::lock_guard lock(mutex_);
    idle_.clear();
  }
  void GiveBack(std::unique_ptr<Connection> c) {
    std::lock_guard lock(mutex_);
    // Bounded by the number of threads that can borrow at once; a few
    // spare ones are kept, the rest closed.
    if (idle_.size() < 256) idle_.push_back(std::move(c));
  }

  Opener open_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace kirruvat::ranking
