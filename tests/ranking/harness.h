// What the ranking's tests stand on: a server process of their own, and a
// throw-away PostgreSQL cluster run by a user that is not root.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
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

  int Port() const { return ListenPort; }
  pid_t Pid() const { return ChildPid; }
  void Signal(int signal) const;
  // The exit code, or 128 + the signal that ended it.
  int Wait();
  // The same, or nothing when the server is still running after `limit`.
  std::optional<int> WaitAtMost(std::chrono::milliseconds limit);
  std::string Log() const;

 private:
  pid_t ChildPid = -1;
  int ListenPort = 0;
  std::filesystem::path LogPath;
};

struct Finished {
  int Code;
  std::string Output;  // standard output and standard error together
};
// Runs a program to its end, bounded to `limit` (then killed: 128 + 9).
Finished RunToEnd(const std::vector<std::string>& argv, std::chrono::seconds limit = std::chrono::seconds(30));

// A loopback port nobody listens on just now.
int FreePort();

// The server binary with the test verifier, and with the game's own.
std::string TestDoubleServer();
std::string RealServer();

// nginx run by the test as its own process, in a folder of its own, with
// a plain-HTTP server block on a free loopback port that includes the
// shipped proxy settings verbatim, in front of the server on
// `upstreamPort`.
class NginxProcess {
 public:
  explicit NginxProcess(int upstreamPort);
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;
  ~NginxProcess();

  int Port() const { return ListenPort; }
  std::string ErrorLog() const;

 private:
  std::filesystem::path Dir;
  pid_t ChildPid = -1;
  int ListenPort = 0;
};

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

  std::filesystem::path Dir;
  std::filesystem::path Bin;
  int ListenPort = 0;
  int MaxConnections;
  bool Running = false;
};

}  // namespace kirruvat::ranking::testing
