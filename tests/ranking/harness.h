// What the ranking's tests stand on: a server process of their own, and a
// throw-away PostgreSQL cluster run by a user that is not root.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kirruvat::ranking::testing {

std::filesystem::path MakeTempDir(const std::string& prefix);

class ServerProcess {
 public:
  // Starts the server on a free loopback port and waits until it listens.
  explicit ServerProcess(const std::vector<std::string>& args, const std::filesystem::path& logFile);
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();

  int Port() const { return port_; }
  void Signal(int signal) const;
  // The exit code, or 128 + the signal that ended it.
  int Wait();
  std::string Log() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path log_;
};

struct Finished {
  int code;
  std::string output;  // standard output and standard error together
};
// Runs a program to its end, bounded to 30 seconds.
Finished RunToEnd(const std::vector<std::string>& argv);

// The server binary with the test verifier, and with the game's own.
std::string TestDoubleServer();
std::string RealServer();

class PostgresCluster {
 public:
  explicit PostgresCluster(int maxConnections = 300);
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;
  ~PostgresCluster();

  void Stop();
  void Start();
  // A new, empty database in the cluster; its address.
  std::string CreateDatabase(const std::string& name);

 private:
  void AsOwner(const std::vector<std::string>& command);

  std::filesystem::path dir_;
  std::filesystem::path bin_;
  int port_ = 0;
  int maxConnections_;
  bool running_ = false;
};

}  // namespace kirruvat::ranking::testing
