/*
 * Starts the child processes that the ranking's tests talk to (a server, nginx, a PostgreSQL
 * cluster) and ends them in their owners' destructors. Spawn launches a child with its output sent
 * to a file or pipe, and waitpid collects it; an exit becomes its code, a death by signal becomes
 * 128 plus the signal. Each constructor returns once its program answers: the server prints its
 * address, nginx accepts a connection, and pg_ctl waits by itself. In the server and nginx classes
 * a ChildPid of -1 means no child is left to signal or wait for.
 */
#include "harness.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <pqxx/pqxx>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kirruvat::ranking::testing {

namespace fs = std::filesystem;

// The server may refuse a request and close before its client has sent it
// all: the client's write then fails with EPIPE, as a real client's does,
// instead of ending the test program.
[[maybe_unused]] const bool ClientsTakeEpipe = [] {
  // An ignored signal stays ignored across exec, and Spawn resets none, so the children start with
  // SIGPIPE ignored too.
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

fs::path MakeTempDir(const std::string& prefix) {
  // mkdtemp overwrites the six X's in place, so the pattern must be a writable string and
  // afterwards holds the real path. The folder is open to its owner alone (0700), which is why the
  // nginx and PostgreSQL constructors adjust it when run as root.
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string TestDoubleServer() { return KIRRUVAT_RANKING_TEST_DOUBLE; }
std::string RealServer() { return KIRRUVAT_RANKING; }

namespace {

// A negative descriptor leaves that stream shared with the test. The caller still owns the
// descriptors it passes and must close them, and must wait for the returned pid.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd, int stderrFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the call; posix_spawnp wants char* but does not
  // write through it.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // A name without a slash, such as nginx or runuser, is looked up in PATH. The error comes back
  // as the return value, not in errno.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Blocks until the child ends and reaps it, trying again when a signal interrupts the wait. A
// child ended by SIGKILL (9) gives 137.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, which asks the kernel to pick a free one; getsockname then tells
  // which. Closing the socket releases it, so the caller should bind the port soon.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("no free port");
  socklen_t length = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  close(s);
  return ntohs(a.sin_port);
}

namespace {

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Listens(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

}  // namespace

Finished RunToEnd(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  const fs::path dir = MakeTempDir("kirruvat-run");
  // A file rather than a pipe: a program with much to print cannot block on a full pipe while this
  // loop only waits for its end.
  const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0644);
  const pid_t pid = Spawn(argv, out, out);
  close(out);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // With WNOHANG, 0 means the child is still running; its pid means it has ended and status is
  // filled.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child and fills status, so the result below reads 137.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(dir / "out");
  std::stringstream text;
  text << in.rdbuf();
  fs::remove_all(dir);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text.str()};
}

ServerProcess::ServerProcess(const std::vector<std::string>& args, const fs::path& logFile) : LogPath(logFile) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  // Appending lets several servers in turn share one log file without wiping what the earlier ones
  // wrote.
  const int err = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ChildPid = Spawn(args, out[1], err);
  // The child has its own copy. While this one stayed open, the read below would never see the
  // pipe end after a failed start, and the loop would run to its deadline.
  close(out[1]);
  close(err);
  // The first line names the port; a server that cannot start ends
  // instead, and then the pipe closes.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char c = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    // Waits at most 100 ms at a time, so that a silent server cannot hold the loop past the
    // deadline.
    if (poll(&p, 1, 100) <= 0) continue;
    if (read(out[0], &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  close(out[0]);
  const auto at = line.find("127.0.0.1:");
  if (at == std::string::npos) {
    // A constructor that throws gets no destructor call, so the child has to be killed and reaped
    // here.
    kill(ChildPid, SIGKILL);
    WaitFor(ChildPid);
    ChildPid = -1;
    throw std::runtime_error("the server did not start: " + line + "\n" + Log());
  }
  ListenPort = std::atoi(line.c_str() + at + 10);
}

ServerProcess::~ServerProcess() {
  if (ChildPid > 0) {
    kill(ChildPid, SIGKILL);
    WaitFor(ChildPid);
  }
}

// Call this before the child has been waited for: afterwards ChildPid is -1, which kill takes to
// mean every process the user may signal.
void ServerProcess::Signal(int signal) const { kill(ChildPid, signal); }

int ServerProcess::Wait() {
  const int code = WaitFor(ChildPid);
  ChildPid = -1;
  return code;
}

// Looks at least once, even with a limit of zero. On a timeout ChildPid is kept, so the caller can
// wait again and the destructor still ends the server.
std::optional<int> ServerProcess::WaitAtMost(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(ChildPid, &status, WNOHANG);
    if (done == ChildPid) break;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ChildPid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ServerProcess::Log() const {
  std::ifstream in(LogPath);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

NginxProcess::NginxProcess(int upstreamPort) : Dir(MakeTempDir("kirruvat-nginx")), ListenPort(FreePort()) {
  // As root nginx's workers run as nobody, who must reach the folder.
  if (geteuid() == 0)
    fs::permissions(Dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  const std::string d = Dir.string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // nginx reads it. Every path lies in Dir, so nginx needs no system folder.
  std::ofstream(Dir / "nginx.conf") << (geteuid() == 0 ? "user nobody nogroup;\n" : "")
                                    << "worker_processes 1;\n"
                                       "error_log "
                                    << d
                                    << "/error.log info;\n"
                                       "pid "
                                    << d
                                    << "/nginx.pid;\n"
                                       "events { worker_connections 8192; }\n"
                                       "http {\n"
                                       "  access_log off;\n"
                                       "  client_body_temp_path "
                                    << d
                                    << "/body;\n"
                                       "  proxy_temp_path "
                                    << d
                                    << "/proxy;\n"
                                       "  fastcgi_temp_path "
                                    << d
                                    << "/fastcgi;\n"
                                       "  uwsgi_temp_path "
                                    << d
                                    << "/uwsgi;\n"
                                       "  scgi_temp_path "
                                    << d
                                    << "/scgi;\n"
                                       "  upstream kirruvat_ranking {\n"
                                       "    server 127.0.0.1:"
                                    << upstreamPort
                                    << ";\n"
                                       "    keepalive 32;\n"
                                       "  }\n"
                                       "  server {\n"
                                       "    listen 127.0.0.1:"
                                    << ListenPort
                                    << ";\n"
                                       "    include " KIRRUVAT_SOURCE_DIR
                                       "/server/deploy/nginx-kirruvat-ranking-proxy.conf;\n"
                                       "  }\n"
                                       "}\n";
  const int err = open((Dir / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // With the daemon off nginx stays a direct child, so ChildPid is the master process that can be
  // signalled and waited for.
  ChildPid = Spawn({"nginx", "-e", d + "/error.log", "-p", d, "-c", d + "/nginx.conf", "-g", "daemon off;"}, err, err);
  close(err);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (!Listens(ListenPort)) {
    // True means this call has already reaped nginx, so it must not be killed or waited for again
    // below.
    const bool ended = waitpid(ChildPid, &status, WNOHANG) == ChildPid;
    if (ended || std::chrono::steady_clock::now() > deadline) {
      if (!ended) {
        kill(ChildPid, SIGKILL);
        WaitFor(ChildPid);
      }
      ChildPid = -1;
      throw std::runtime_error("nginx did not start:\n" + ReadText(Dir / "stderr.log") + ErrorLog());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

NginxProcess::~NginxProcess() {
  if (ChildPid > 0) {
    // A fast stop; its worker goes with it.
    kill(ChildPid, SIGTERM);
    // SIGKILL is the last resort, since it gives the master no chance to stop its worker.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    bool ended = false;
    while (!(ended = waitpid(ChildPid, &status, WNOHANG) == ChildPid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended) {
      kill(ChildPid, SIGKILL);
      WaitFor(ChildPid);
    }
  }
  std::error_code ignored;
  fs::remove_all(Dir, ignored);
}

std::string NginxProcess::ErrorLog() const { return ReadText(Dir / "error.log"); }

// PostgreSQL refuses to run as root: as root the cluster belongs to the
// postgres user, otherwise to whoever runs the tests.
PostgresCluster::PostgresCluster(int maxConnections) : Dir(MakeTempDir("kirruvat-pg")), MaxConnections(maxConnections) {
  // With several versions installed the last one listed wins, and the listing order is
  // unspecified.
  for (const auto& version : fs::directory_iterator("/usr/lib/postgresql")) {
    if (fs::exists(version.path() / "bin" / "initdb")) Bin = version.path() / "bin";
  }
  if (Bin.empty()) throw std::runtime_error("PostgreSQL's initdb not found under /usr/lib/postgresql");
  if (geteuid() == 0) {
    const passwd* owner = getpwnam("postgres");
    if (!owner) throw std::runtime_error("no postgres user to run the cluster");
    if (chown(Dir.c_str(), owner->pw_uid, owner->pw_gid) != 0) throw std::runtime_error("chown failed");
  }
  AsOwner({(Bin / "initdb").string(), "-D", (Dir / "data").string(), "-A", "trust", "-U", "postgres", "--no-sync", "-E",
           "UTF8", "--locale", "C"});
  // Chosen once and kept, so addresses from CreateDatabase stay valid across Stop and Start.
  ListenPort = FreePort();
  Start();
}

PostgresCluster::~PostgresCluster() {
  Stop();
  std::error_code ignored;
  fs::remove_all(Dir, ignored);
}

// Runs one command to its end and throws with the whole command log if it fails. As root it goes
// through runuser, because the data folder must belong to the user who runs the server.
void PostgresCluster::AsOwner(const std::vector<std::string>& command) {
  std::vector<std::string> argv;
  if (geteuid() == 0) argv = {"runuser", "-u", "postgres", "--"};
  argv.insert(argv.end(), command.begin(), command.end());
  // Quiet unless it fails; its log is in the cluster's folder.
  const int out = open((Dir / "commands.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  const int code = WaitFor(Spawn(argv, out, out));
  close(out);
  if (code != 0) {
    std::ifstream in(Dir / "commands.log");
    std::stringstream s;
    s << in.rdbuf();
    throw std::runtime_error("PostgreSQL command failed: " + command[0] + "\n" + s.str());
  }
}

void PostgresCluster::Start() {
  // -w returns only once the server accepts connections, or fails after 30 seconds. -k puts the
  // Unix socket in Dir, and fsync is off because the data need not outlive the test.
  AsOwner({(Bin / "pg_ctl").string(), "-D", (Dir / "data").string(), "-l", (Dir / "server.log").string(), "-w", "-t",
           "30", "-o",
           "-p " + std::to_string(ListenPort) + " -k " + Dir.string() +
               " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=" + std::to_string(MaxConnections),
           "start"});
  Running = true;
}

// Does nothing when already stopped, so the destructor may follow an explicit Stop. The flag is
// cleared first, so a stop that fails is not tried again. Immediate mode skips the clean shutdown,
// and the next Start goes through crash recovery.
void PostgresCluster::Stop() {
  if (!Running) return;
  Running = false;
  AsOwner({(Bin / "pg_ctl").string(), "-D", (Dir / "data").string(), "-m", "immediate", "-w", "stop"});
}

std::string PostgresCluster::CreateDatabase(const std::string& name) {
  const std::string base = "postgresql://postgres@127.0.0.1:" + std::to_string(ListenPort) + "/";
  pqxx::connection c(base + "postgres");
  // PostgreSQL refuses to create or drop a database inside a transaction block, and cannot drop
  // the one it is connected to; hence the nontransaction on the "postgres" database.
  pqxx::nontransaction w(c);
  w.exec("DROP DATABASE IF EXISTS " + w.quote_name(name));
  w.exec("CREATE DATABASE " + w.quote_name(name));
  // The name goes into the address unescaped, so it should be one that a URL can hold as it is.
  return base + name;
}

}  // namespace kirruvat::ranking::testing
