// The ranking server against hostile clients: each case one attack and
// what the server must hold to while it runs. The clients are raw sockets
// of this program's own (attackers use no HTTP library); attackers connect
// from other loopback addresses than the honest client on 127.0.0.1, so
// that a per-address cap meets them and not it. The server's memory is
// read from /proc, and every case prints the figure it measured as a line
// "[figure] row: ...", whether it passes or not.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"

namespace kirruvat::ranking {
namespace {

using nlohmann::json;
using testing::MakeTempDir;
using testing::NginxProcess;
using testing::PostgresCluster;
using testing::ServerProcess;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Starts a real server process for a test, speaks hand-written HTTP to it over raw sockets, and
// checks its answers, its closing of connections and its memory while clients misbehave. Connect,
// Send and Reader are the three steps of a conversation, and Exchange joins them for a single
// request. The fixture builds a temporary directory, a database and a small site; a test must call
// Start before it uses Port or Server. MemoryWatch samples the process from a thread of its own,
// while HonestSpread times ordinary requests beside the load. Tests on AttackOnDatabaseTest run
// once with SQLite and once with PostgreSQL.
constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;

// ---------------------------------------------------------------- figures

void Figure(const std::string& row, const std::string& text) {
  std::printf("[figure] %s: %s\n", row.c_str(), text.c_str());
  // Output to a pipe is held back in a buffer; flushing here keeps the figure even if the program
  // dies in the next check.
  std::fflush(stdout);
}

// Rounds to a set number of decimals, so Fixed(12.345) gives "12.3".
std::string Fixed(double value, int digits = 1) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(digits) << value;
  return s.str();
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The statuses seen, as "413 x3, none x1".
std::string Tally(const std::vector<int>& statuses) {
  // The map sorts by status, so 0, which stands for no answer, comes first: {413, 0, 413} gives
  // "none x1, 413 x2".
  std::map<int, int> counts;
  for (int s : statuses) ++counts[s];
  std::string text;
  for (const auto& [status, n] : counts) {
    if (!text.empty()) text += ", ";
    text += (status == 0 ? std::string("none") : std::to_string(status)) + " x" + std::to_string(n);
  }
  return text;
}

// ---------------------------------------------------------------- sockets

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : Descriptor(fd) {}
  // The source is left with -1, so its destructor closes nothing and the descriptor has one owner
  // at a time.
  Socket(Socket&& other) noexcept : Descriptor(std::exchange(other.Descriptor, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
      Close();
      Descriptor = std::exchange(other.Descriptor, -1);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { Close(); }

  // Lends the number without giving up ownership. Send and Reader work on this bare number, so the
  // Socket has to outlive them.
  [[nodiscard]] int Fd() const { return Descriptor; }
  explicit operator bool() const { return Descriptor >= 0; }
  // May be called again at no cost, since the descriptor becomes -1; a second close of the same
  // number could hit a descriptor opened in between.
  void Close() {
    if (Descriptor >= 0) close(Descriptor);
    Descriptor = -1;
  }

 private:
  int Descriptor = -1;
};

std::string Loopback(int n) { return "127.0.0." + std::to_string(n); }

// The address must be a dotted IPv4 literal, because no name lookup is done and the result of
// inet_pton is not looked at.
sockaddr_in Address(const std::string& ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// A non-blocking socket bound to `from`, its connection to the port on
// 127.0.0.1 started. With `wait`, also finished within `limit`: empty when
// it was refused or timed out, the reason in *error.
Socket Connect(int port, const std::string& from = "127.0.0.1", bool wait = true, milliseconds limit = 5s,
               int* error = nullptr, int sendBuffer = 0) {
  // Non-blocking, so that connect returns at once and poll can hold the time limit; close-on-exec
  // keeps the descriptor out of programs executed later.
  Socket s(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s) {
    if (error) *error = errno;
    return {};
  }
  // The port is picked at connect time, by the whole address pair: many
  // connections from one address do not run out of ports in bind.
  int yes = 1;
  setsockopt(s.Fd(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
  // Zero leaves the kernel's own size. Linux doubles the value it is given, so the room is larger
  // than the number passed.
  if (sendBuffer > 0) setsockopt(s.Fd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  // Port 0 on the local side leaves the choice to the kernel, while the given address decides
  // which client the server sees.
  const sockaddr_in local = Address(from, 0), remote = Address("127.0.0.1", port);
  if (bind(s.Fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    if (error) *error = errno;
    return {};
  }
  // Without waiting, the socket is returned whatever connect said, so the caller must find out
  // later, from SO_ERROR, poll or recv, how the attempt ended.
  if (connect(s.Fd(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 || !wait) return s;
  if (errno != EINPROGRESS) {
    if (error) *error = errno;
    return {};
  }
  pollfd p{s.Fd(), POLLOUT, 0};
  if (poll(&p, 1, static_cast<int>(limit.count())) != 1) {
    if (error) *error = ETIMEDOUT;
    return {};
  }
  // A ready socket only shows that the attempt is over. SO_ERROR tells how: 0 for connected,
  // otherwise the errno value a blocking connect would have given.
  int soError = 0;
  socklen_t length = sizeof soError;
  getsockopt(s.Fd(), SOL_SOCKET, SO_ERROR, &soError, &length);
  if (soError != 0) {
    if (error) *error = soError;
    return {};
  }
  return s;
}

// Sends what it can of `data` until the peer closes, or nothing moves for
// `stall`; how much went.
std::size_t Send(int fd, std::string_view data, milliseconds stall = 5s) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, which ends the loop,
    // instead of a signal.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // The stall limit starts afresh on each wait, so a peer that reads slowly but steadily is
      // never given up on.
      if (poll(&p, 1, static_cast<int>(stall.count())) == 1 && !(p.revents & (POLLERR | POLLHUP))) continue;
    }
    // Reached when the peer has closed, reset or stalled. Callers see this as a count below the
    // size of the data.
    break;
  }
  return sent;
}

// Whether an answer (or the connection's end) is waiting to be read.
bool Readable(int fd) {
  // A zero timeout only takes a look. An error or hang-up also makes poll return 1, though only
  // POLLIN was asked for.
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// ---------------------------------------------------------------- answers

struct Answer {
  int Status = 0;
  std::vector<std::pair<std::string, std::string>> Headers;  // names in lower case
  std::string Body;                                          // the first BodyKept bytes of the body
  // Can be larger than Body.size(): a 5 MiB answer keeps 4 MiB of text but reports 5 MiB here.
  std::size_t BodySize = 0;                                  // all of it

  // Gives the first header of that name, which must be passed in lower case. A missing header and
  // an empty one both give "".
  [[nodiscard]] std::string Header(const std::string& name) const {
    for (const auto& [n, v] : Headers) {
      if (n == name) return v;
    }
    return "";
  }
  // Shows repeated headers, which Header hides by stopping at the first match.
  [[nodiscard]] int Count(const std::string& name) const {
    return static_cast<int>(
        std::count_if(Headers.begin(), Headers.end(), [&](const auto& h) { return h.first == name; }));
  }
};

// Well above the 256 KiB binary of the test site, so its body can be compared whole, while a much
// larger answer does not pile up in this program.
constexpr std::size_t BodyKept = 4 * MiB;

// The answers on one connection, one after another, by HTTP/1.1's framing:
// Content-Length, chunked, or up to the connection's end.
class Reader {
 public:
  explicit Reader(int fd) : Descriptor(fd) {}

  // The next whole answer, or nothing when the connection ends or `limit`
  // passes first.
  std::optional<Answer> Next(milliseconds limit = 10s) {
    // One deadline covers the whole answer, with its head, its body and any 1xx answers before it.
    const auto deadline = Clock::now() + limit;
    while (true) {
      std::size_t end;
      // The buffer may already hold the next answer, received together with the one before; then
      // nothing is read from the socket.
      while ((end = Buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!Fill(deadline)) return std::nullopt;
      }
      Answer a;
      std::istringstream head(Buffer.substr(0, end));
      // From here on the buffer starts at the first byte of the body, which Take, Chunked and the
      // read-to-end case rely on.
      Buffer.erase(0, end + 4);
      std::string line;
      std::getline(head, line);
      if (!line.starts_with("HTTP/1.")) return std::nullopt;
      // "HTTP/1.1 " is nine characters long, so atoi reads 413 out of "HTTP/1.1 413 ...".
      a.Status = std::atoi(line.c_str() + 9);
      while (std::getline(head, line)) {
        // getline splits at the line feed and leaves the carriage return on the end of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon), value = line.substr(colon + 1);
        // Header names ignore case. The cast to unsigned char matters because tolower is undefined
        // for negative char values.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        value.erase(0, value.find_first_not_of(" \t"));
        a.Headers.emplace_back(name, value);
      }
      if (a.Status >= 100 && a.Status < 200) continue;  // 100 Continue: the answer follows
      // These answers have no body even if they carry a Content-Length; trying to read one would
      // wait until the deadline or eat into the next answer.
      if (a.Status == 204 || a.Status == 304) return a;
      // Chunked framing is looked at before the length, because HTTP/1.1 lets Transfer-Encoding
      // override Content-Length.
      if (a.Header("transfer-encoding").find("chunked") != std::string::npos) {
        if (!Chunked(a, deadline)) return std::nullopt;
      } else if (const std::string length = a.Header("content-length"); !length.empty()) {
        // A body cut short gives no answer at all, rather than an Answer with part of its text.
        if (!Take(a, std::strtoull(length.c_str(), nullptr, 10), deadline)) return std::nullopt;
      } else {
        // Fill stops at the connection's end or at the deadline, and in both cases what arrived
        // becomes the body.
        while (Fill(deadline)) {
        }
        Keep(a, Buffer);
        Buffer.clear();
      }
      return a;
    }
  }

  // Whether the server ends the connection (closes or resets it) within
  // `limit`; what comes before is read and dropped.
  bool EndsWithin(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Fill(deadline)) Buffer.clear();
    // The loop also stops when time runs out, so the flag is what separates a closed connection
    // from a silent one.
    return HasEnded;
  }
  [[nodiscard]] bool Ended() const { return HasEnded; }

 private:
  bool Fill(Clock::time_point deadline) {
    // After the end no more is received, but bytes already in the buffer can still be parsed as
    // answers.
    if (HasEnded) return false;
    char chunk[64 * 1024];
    while (true) {
      // The socket is tried before the clock is checked, so data that already waits is taken even
      // with a limit of 0, as in the SIGTERM test.
      const ssize_t n = recv(Descriptor, chunk, sizeof chunk, 0);
      if (n > 0) {
        Buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
      }
      // errno means something only for a negative result, so n == 0 is tested first. A reset
      // counts as an end just like an orderly close.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        HasEnded = true;
        return false;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{Descriptor, POLLIN, 0};
      // The wait is at most a second, which keeps the value within an int; the loop then tries the
      // socket and the deadline again.
      poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    }
  }
  static void Keep(Answer& a, std::string_view bytes) {
    // Counts before the cap is applied, so the size stays right for bytes that are not kept.
    a.BodySize += bytes.size();
    if (a.Body.size() < BodyKept) a.Body.append(bytes.substr(0, BodyKept - a.Body.size()));
  }
  bool Take(Answer& a, std::size_t length, Clock::time_point deadline) {
    while (length > 0) {
      // Uses up what is buffered before it asks the socket for more.
      if (Buffer.empty() && !Fill(deadline)) return false;
      const std::size_t n = std::min(length, Buffer.size());
      Keep(a, std::string_view(Buffer).substr(0, n));
      // Removes no more than this body's share, so the start of a following answer stays in place.
      Buffer.erase(0, n);
      length -= n;
    }
    return true;
  }
  bool Line(std::string& line, Clock::time_point deadline) {
    std::size_t end;
    while ((end = Buffer.find("\r\n")) == std::string::npos) {
      if (!Fill(deadline)) return false;
    }
    line = Buffer.substr(0, end);
    Buffer.erase(0, end + 2);
    return true;
  }
  bool Chunked(Answer& a, Clock::time_point deadline) {
    std::string line;
    while (true) {
      if (!Line(line, deadline)) return false;
      // strtoull stops at the first character that is no hex digit, so "4000;x=1" gives 16384. A
      // line without a leading number gives 0 and ends the body.
      const std::size_t size = std::strtoull(line.c_str(), nullptr, 16);
      if (size == 0) break;
      // The data of a chunk is followed by its own line end, which the second Line call takes off
      // before the next size.
      if (!Take(a, size, deadline) || !Line(line, deadline)) return false;
    }
    do {  // trailers, up to the empty line
      if (!Line(line, deadline)) return false;
    } while (!line.empty());
    return true;
  }

  int Descriptor;
  // Bytes received but not yet used. With several answers on one connection it carries the surplus
  // of one Next call into the next.
  std::string Buffer;
  bool HasEnded = false;
};

// Extra headers must each end in a line break, since the blank line that closes the head follows
// directly. No "Connection: close" is sent, so HTTP/1.1 keeps the connection open.
std::string Get(const std::string& path, const std::string& headers = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// One request on a connection of its own; status 0 when no answer came.
Answer Exchange(int port, const std::string& request, const std::string& from = "127.0.0.1", milliseconds limit = 10s) {
  // The limit holds for connecting and again for the answer, so one exchange can last about twice
  // as long, plus any stall while sending.
  Socket s = Connect(port, from, true, limit);
  if (!s || Send(s.Fd(), request) != request.size()) return {};
  Reader reader(s.Fd());
  return reader.Next(limit).value_or(Answer{});
}

// ---------------------------------------------------------------- the honest client

// One visitor from 127.0.0.1 on a fresh connection: GET /api/scores, its
// milliseconds when the ranking came back whole.
std::optional<double> HonestScores(int port, milliseconds limit = 5s) {
  // Started before the connection is made, so time spent waiting to be accepted counts towards the
  // figure.
  const auto start = Clock::now();
  const Answer a = Exchange(port, Get("/api/scores"), "127.0.0.1", limit);
  // An error page or an answer meant for another request counts as a failure, however fast it
  // came.
  if (a.Status != 200 || a.Header("content-type") != "application/json") return std::nullopt;
  return MsSince(start);
}

struct Spread {
  double P50 = 0, P99 = 0, Worst = 0;
  int Failed = 0, Count = 0;
  [[nodiscard]] std::string Text() const {
    return "honest p50 " + Fixed(P50) + " ms, p99 " + Fixed(P99) + " ms, worst " + Fixed(Worst) + " ms, " +
           std::to_string(Failed) + " of " + std::to_string(Count) + " failed";
  }
};

// `count` honest requests `gap` apart, fewer when `budget` runs out; one
// that fails counts as its whole time limit.
Spread HonestSpread(int port, int count, milliseconds gap, milliseconds limit = 5s, milliseconds budget = 15s) {
  std::vector<double> times;
  Spread s;
  const auto start = Clock::now();
  // The budget is checked between requests, so the last one may run past it by its own limit and
  // the gap.
  for (int i = 0; i < count && Clock::now() - start < budget; ++i) {
    ++s.Count;
    const auto t = HonestScores(port, limit);
    if (!t) ++s.Failed;
    times.push_back(t.value_or(static_cast<double>(limit.count())));
    std::this_thread::sleep_for(gap);
  }
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) {
    // Nearest rank: for 150 times and q = 0.99, ceil(148.5) - 1 = 148, the second longest. The
    // list must not be empty, so callers ask for at least one request.
    const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(times.size()))) - 1;
    return times[std::min(i, times.size() - 1)];
  };
  s.P50 = at(0.50);
  s.P99 = at(0.99);
  s.Worst = times.back();
  return s;
}

// ---------------------------------------------------------------- the server's memory

struct Memory {
  double RssMb = 0, PeakMb = 0;  // VmRSS, VmHWM
};

// Gives nothing once the process is gone or no longer reports resident memory. The kernel writes
// these figures in kB, hence the division by 1024.
std::optional<Memory> MemoryOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  Memory m;
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) m.RssMb = std::atof(line.c_str() + 6) / 1024, found = true;
    if (line.starts_with("VmHWM:")) m.PeakMb = std::atof(line.c_str() + 6) / 1024;
  }
  if (!found) return std::nullopt;
  return m;
}

// Watches the server's memory while an attack runs. Past `ceilingMb` of
// growth the attack is called off: a server that keeps all it is sent
// must fail the case, not exhaust the machine the other tests run on.
class MemoryWatch {
 public:
  explicit MemoryWatch(pid_t pid, double ceilingMb = 1024) : Pid(pid), CeilingMb(ceilingMb) {
    const Memory start = MemoryOf(pid).value_or(Memory{});
    // The starting figures are taken before the thread exists, so a test should create its watch
    // just before the load it wants to measure.
    Base = Peak = start.RssMb;
    BaseHighWater = start.PeakMb;
    Thread = std::thread([this] {
      // A sample every 10 ms or so lets Exceeded turn true soon after the ceiling is passed, while
      // the sending loops still run.
      while (!Stop) {
        if (const auto m = MemoryOf(Pid)) Note(m->RssMb);
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  MemoryWatch(const MemoryWatch&) = delete;
  MemoryWatch& operator=(const MemoryWatch&) = delete;
  ~MemoryWatch() {
    Stop = true;
    // The thread uses this object's fields, so it has to finish before they go; destroying a
    // joinable std::thread would also end the program.
    Thread.join();
  }

  // Stays true once set, even if the memory falls again. The flooding loops ask it before each
  // further piece.
  [[nodiscard]] bool Exceeded() const { return WasExceeded; }
  // The highest the resident memory rose above where it started.
  [[nodiscard]] double GrowthMb() {
    // The kernel's high-water mark catches a peak between two samples,
    // but only one reached while this watch ran.
    if (const auto m = MemoryOf(Pid)) Note(m->PeakMb > BaseHighWater ? m->PeakMb : m->RssMb);
    std::lock_guard lock(Mutex);
    // Not below zero, because Peak starts at Base and only rises.
    return Peak - Base;
  }
  [[nodiscard]] std::string Text() {
    // GrowthMb takes a fresh reading first, so the text can include a rise that came after the
    // last sample.
    return "RSS +" + Fixed(GrowthMb()) + " MB (from " + Fixed(Base) + " MB)" + (WasExceeded ? ", called off" : "");
  }

 private:
  // Called from the sampling thread and from the test's own thread, hence the lock around Peak.
  void Note(double mb) {
    std::lock_guard lock(Mutex);
    Peak = std::max(Peak, mb);
    if (Peak - Base > CeilingMb) WasExceeded = true;
  }

  pid_t Pid;
  // With Base 40 and BaseHighWater 45, a high-water mark of 70 gives a growth of 30. A mark still
  // at 45 dates from before the watch, so the current resident size is used instead.
  double CeilingMb, Base = 0, BaseHighWater = 0, Peak = 0;
  std::mutex Mutex;
  std::atomic<bool> Stop = false, WasExceeded = false;
  std::thread Thread;
};

// ---------------------------------------------------------------- the fixture

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives an empty string, not an error.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the one-line replay text used with the test-double server: Replay(1, "pad=") ends in
// "result=ok pad=". The extra words go last, so a test can lengthen the replay by appending to it.
std::string Replay(int score, const std::string& extra = "") {
  return "KVR-TEST-DOUBLE score=" + std::to_string(score) + " mode=normal result=ok " + extra;
}

PostgresCluster& SharedCluster() {
  // Built on the first call, so a run that picks only SQLite tests starts no cluster. Later tests
  // share it, each with a database of its own.
  static PostgresCluster cluster;
  return cluster;
}

enum class Backend { Sqlite, Postgres };
// GoogleTest finds this by its name and uses it to print the parameter as a word instead of raw
// bytes.
void PrintTo(Backend backend, std::ostream* out) { *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL"); }

class AttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Thousands of connections: this program's and, inherited, the
    // server's.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    // Remembered so that a test can fit its number of connections to what this program may open.
    FileLimit = files.rlim_cur;
    signal(SIGPIPE, SIG_IGN);
    Dir = MakeTempDir("kirruvat-attack");
    // A virtual call that has to come after Dir is set, because the SQLite version puts its file
    // in there.
    Db = Database();
    MakePlaySite();
  }
  void TearDown() override {
    // The server goes first, so it is not still writing to its database and log while the
    // directory is removed.
    Server.reset();
    std::error_code ignored;
    // The overload with an error code does not throw, so a leftover file cannot fail a test that
    // is already over.
    fs::remove_all(Dir, ignored);
  }
  virtual std::string Database() { return "sqlite:" + (Dir / "ranking.db").string(); }
  [[nodiscard]] virtual std::string BackendName() const { return "SQLite"; }

  // Starts a server on a port the system picks and keeps it in Server. Arguments in extra come
  // after the standard ones.
  ServerProcess& Start(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {testing::TestDoubleServer(), "--listen", "127.0.0.1:0", "--db",       Db,
                                     "--submissions-per-minute",  "0",        "--play",      Play.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // The new process is created before the old pointer is replaced, so a test that restarts on
    // the same database must reset Server first.
    Server = std::make_unique<ServerProcess>(args, Dir / "server.log");
    return *Server;
  }
  [[nodiscard]] int Port() const { return Server->Port(); }

  // The browser game's site: a page and its script, each with a .gz
  // beside it, and a larger binary without one.
  void MakePlaySite() {
    Play = Dir / "play";
    fs::create_directories(Play);
    std::ofstream page(Play / "index.html");
    page << "<!DOCTYPE html><html><head><title>Kirruvat</title></head><body>\n";
    for (int i = 0; i < 200; ++i) page << "<p>Row " << i << " of the board, and some words to press.</p>\n";
    page << "</body></html>\n";
    // Closed here so that the whole page is on disk when gzip reads it below.
    page.close();
    std::ofstream script(Play / "kirruvat.js");
    for (int i = 0; i < 500; ++i) script << "function row" << i << "() { return " << i * 7 << "; }\n";
    script.close();
    std::string wasm(WasmBytes, '\0');
    // The fixed seed gives the same bytes on each run.
    std::mt19937 random(7);
    for (char& c : wasm) c = static_cast<char>(random());
    std::ofstream(Play / "kirruvat.wasm", std::ios::binary) << wasm;
    // -k keeps the plain file beside the .gz, and -n leaves name and time out of it. The quotes
    // keep a path with spaces in one piece.
    const std::string gzip =
        "gzip -9 -n -k '" + (Play / "index.html").string() + "' '" + (Play / "kirruvat.js").string() + "'";
    // A fatal failure here leaves only this helper, but GoogleTest then skips the test body
    // because SetUp has failed.
    ASSERT_EQ(std::system(gzip.c_str()), 0);
  }

  static constexpr std::size_t WasmBytes = 256 * KiB;
  fs::path Dir, Play;
  std::string Db;
  rlim_t FileLimit = 0;
  std::unique_ptr<ServerProcess> Server;
};

// Runs a test against both databases by overriding where the data is kept; the server's other
// arguments stay the same.
class AttackOnDatabaseTest : public AttackTest, public ::testing::WithParamInterface<Backend> {
 protected:
  std::string Database() override {
    if (GetParam() == Backend::Sqlite) return AttackTest::Database();
    std::string name = std::string("a_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      // The name of a parameterised test contains a slash:
      // "SigtermWithSlowJobsStopsPromptly/PostgreSQL" becomes
      // "a_SigtermWithSlowJobsStopsPromptly_PostgreSQL".
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return SharedCluster().CreateDatabase(name);
  }
  [[nodiscard]] std::string BackendName() const override {
    return GetParam() == Backend::Sqlite ? "SQLite" : "PostgreSQL";
  }
};

// The names returned here end up in the test names, and through them in the PostgreSQL database
// names.
INSTANTIATE_TEST_SUITE_P(Backends, AttackOnDatabaseTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& param) { return param.param == Backend::Sqlite ? "SQLite" : "PostgreSQL"; });

// ---------------------------------------------------------------- the request head

TEST_F(AttackTest, HugeHeaderLinesAreCutAtTheHeadCap) {
  Start();
  MemoryWatch watch(Server->Pid());
  constexpr int Connections = 32;
  constexpr std::size_t LineBytes = 100 * MiB;
  const auto start = Clock::now();
  std::vector<int> statuses(Connections, 0);
  std::vector<std::size_t> sent(Connections, 0);
  // char and not bool: vector<bool> packs its flags into shared bytes, so threads writing
  // neighbouring entries would race.
  std::vector<char> ended(Connections, 0);
  std::vector<std::thread> attackers;
  for (int i = 0; i < Connections; ++i) {
    attackers.emplace_back([&, i] {
      Socket s = Connect(Port(), Loopback(2 + i % 8));
      if (!s) return;
      sent[i] = Send(s.Fd(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Flood: ");
      const std::string chunk(64 * KiB, 'a');
      // The line never ends, so one of these limits must stop a server that goes on reading: 100
      // MiB, the memory ceiling or 20 s.
      while (sent[i] < LineBytes && !watch.Exceeded() && Clock::now() - start < 20s) {
        const std::size_t n = Send(s.Fd(), chunk, 2s);
        sent[i] += n;
        // A short count means the server closed the connection or took nothing for 2 s; its answer
        // may still be waiting to be read.
        if (n < chunk.size()) break;
      }
      Reader reader(s.Fd());
      if (const auto a = reader.Next(3s)) statuses[i] = a->Status;
      ended[i] = reader.EndsWithin(3s);
    });
  }
  for (auto& t : attackers) t.join();
  const double seconds = MsSince(start) / 1000;
  // Sorted as a copy, because the original is indexed by connection. Entry 16 of the 32 is the
  // upper median.
  std::vector<std::size_t> sorted = sent;
  std::sort(sorted.begin(), sorted.end());
  const auto closed = std::count(ended.begin(), ended.end(), 1);
  Figure("header-flood", watch.Text() + ", answers " + Tally(statuses) + ", closed " + std::to_string(closed) + "/" +
                             std::to_string(Connections) + ", median " + Fixed(static_cast<double>(sorted[16]) / KiB) +
                             " KiB sent before the server stopped reading, in " + Fixed(seconds) + " s");
  const auto refused = std::count_if(statuses.begin(), statuses.end(), [](int s) { return s == 431 || s == 400; });
  EXPECT_EQ(refused, Connections) << "answers " << Tally(statuses);
  EXPECT_EQ(closed, Connections) << "connections left open";
  // The clients offer up to 32 * 100 MiB together, so a server that kept the lines would pass this
  // mark early.
  EXPECT_LT(watch.GrowthMb(), 50);
}

// A head of many short lines meets the line cap, and a head just under
// the byte cap is still served.
TEST_F(AttackTest, RequestHeadsPastTheirCapsAreRefused) {
  Start();
  struct Case {
    const char* What;
    std::string Headers;
    bool Refused;
  };
  std::string manyLines, nearCap;
  // These lines add up to 14,890 bytes, less than the single 17 KiB line, so they test the number
  // of lines more than the size.
  for (int i = 0; i < 1000; ++i) manyLines += "X-Line-" + std::to_string(i) + ": y\r\n";
  nearCap = "X-Near: " + std::string(12 * KiB, 'n') + "\r\n";
  const Case cases[] = {{"1000 short lines", manyLines, true},
                        {"one 17 KiB line", "X-Big: " + std::string(17 * KiB, 'b') + "\r\n", true},
                        {"a 12 KiB line", nearCap, false}};
  std::string text;
  for (const Case& c : cases) {
    Socket s = Connect(Port(), Loopback(9));
    ASSERT_TRUE(s);
    // The count is not checked, because the server may refuse and close before it has read the
    // whole head.
    Send(s.Fd(), Get("/api/scores", c.Headers));
    Reader reader(s.Fd());
    const Answer a = reader.Next(5s).value_or(Answer{});
    text += std::string(text.empty() ? "" : ", ") + c.What + " " + (a.Status ? std::to_string(a.Status) : "none");
    if (c.Refused) {
      EXPECT_TRUE(a.Status == 431 || a.Status == 400) << c.What << ": " << a.Status;
      EXPECT_TRUE(reader.EndsWithin(3s)) << c.What << ": the connection stays open";
    } else {
      EXPECT_EQ(a.Status, 200) << c.What;
    }
  }
  Figure("head-caps", text);
}

// ---------------------------------------------------------------- request bodies

TEST_P(AttackOnDatabaseTest, OversizedBodiesAreRefusedWhileReading) {
  Start();
  struct Case {
    const char* What;
    std::string Framing;
    bool Chunked;
    std::set<int> Answers;
  };
  // A body without a length is no body in HTTP/1.1: its bytes are then a
  // request head that never ends, refused at the head's cap, or the
  // server asks for a length.
  const Case cases[] = {
      {"chunked", "Transfer-Encoding: chunked\r\n", true, {413}},
      {"length-less", "", false, {400, 411, 413, 431}},
      {"300 MiB declared", "Content-Length: " + std::to_string(300 * MiB) + "\r\n", false, {413}},
  };
  for (const Case& c : cases) {
    // A new watch for each case, so that memory still held from the case before is part of the
    // base and not of the growth.
    MemoryWatch watch(Server->Pid());
    // A small send buffer: what was sent when the answer came is then
    // close to what the server took.
    Socket s = Connect(Port(), Loopback(3), true, 5s, nullptr, 64 * KiB);
    ASSERT_TRUE(s);
    Send(s.Fd(),
         "POST /api/replays?name=Flood HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n" +
             c.Framing + "\r\n");
    // Filled up to exactly 16 KiB, which is 4000 in hex, the size written in front of each chunk
    // below.
    const std::string piece = Replay(1, "pad=") + std::string(16 * KiB - Replay(1, "pad=").size(), 'a');
    const std::string chunk = c.Chunked ? "4000\r\n" + piece + "\r\n" : piece;
    std::size_t sent = 0;
    const auto start = Clock::now();
    bool answered = false;
    while (sent < 300 * MiB && !watch.Exceeded() && Clock::now() - start < 20s) {
      // An answer can come while the body is still being sent. Stopping here makes the amount sent
      // a measure of how soon the server refused.
      if ((answered = Readable(s.Fd()))) break;
      const std::size_t n = Send(s.Fd(), chunk, 2s);
      sent += n;
      if (n < chunk.size()) break;
    }
    Reader reader(s.Fd());
    const Answer a = reader.Next(5s).value_or(Answer{});
    Figure("body-limit " + std::string(c.What) + " (" + BackendName() + ")",
           (a.Status ? std::to_string(a.Status) : std::string("no answer")) + " after " +
               Fixed(static_cast<double>(sent) / MiB, 2) + " MiB sent" +
               (answered ? "" : " (all the server would take)") + " in " + Fixed(MsSince(start) / 1000, 2) + " s, " +
               watch.Text());
    EXPECT_TRUE(c.Answers.contains(a.Status)) << c.What << ": " << a.Status;
    // Up to 1.5 MiB is allowed, counting chunk framing and what still lay in the socket buffers
    // when the answer came.
    EXPECT_LT(sent, MiB + MiB / 2) << c.What;
    EXPECT_LT(watch.GrowthMb(), 16) << c.What;
  }
  // Nothing of the flood was stored, and the server serves on.
  const Answer scores = Exchange(Port(), Get("/api/scores"));
  EXPECT_EQ(scores.Status, 200);
  EXPECT_EQ(scores.Body, "[]");
}

// curl --data-binary sends a file as a form unless told otherwise: the
// replay is the body as it came, not a form over the form's size cap.
TEST_P(AttackOnDatabaseTest, FormTypedReplayIsTakenAsTheRawReplay) {
  Start();
  // The padding is full of characters that form decoding would change, such as '+', "%41" and '&',
  // and has an invalid "%zz". A decoded copy could not equal the original.
  std::string replay = Replay(4321, "round=form-typed pad=");
  while (replay.size() < 20000) replay += "a+b%41&c=d%zz;";
  const Answer a = Exchange(Port(),
                            "POST /api/replays?name=Curl HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                std::to_string(replay.size()) + "\r\n\r\n" + replay);
  Figure("form-typed replay (" + BackendName() + ")",
         std::to_string(a.Status) + " for " + std::to_string(replay.size()) + " bytes");
  ASSERT_EQ(a.Status, 201) << a.Body;
  const json entry = json::parse(a.Body);
  EXPECT_EQ(entry["score"], 4321);
  // dump() writes the id as JSON text, which for a number can go straight into the path.
  const Answer stored = Exchange(Port(), Get("/replays/" + entry["id"].dump() + ".kvr"));
  EXPECT_EQ(stored.Status, 200);
  EXPECT_EQ(stored.Body, replay) << "the replay was not stored byte for byte";
}

// ---------------------------------------------------------------- ranges

TEST_F(AttackTest, RangesAreAtMostOneAndThePageIsWhole) {
  Start();
  NginxProcess nginx(Port());
  std::string manyParts = "Range: bytes=";
  // Each part asks for the whole file, so 600 parts of 256 KiB would come to 150 MiB if all were
  // sent.
  for (int i = 0; i < 600; ++i) manyParts += i ? ",0-" : "0-";
  manyParts += "\r\n";
  // Fetched from the server without a range, as the yardstick for both range requests for the
  // page, including the one through nginx.
  const Answer page = Exchange(Port(), Get("/"));
  ASSERT_EQ(page.Status, 200);
  const std::string wasm = ReadFile(Play / "kirruvat.wasm");
  struct Case {
    const char* What;
    int Port;
    std::string Path, Range;
  };
  const Case cases[] = {{"600 parts", Port(), "/play/kirruvat.wasm", manyParts},
                        {"600 parts through nginx", nginx.Port(), "/play/kirruvat.wasm", manyParts},
                        {"bytes=0-3 of the page", Port(), "/", "Range: bytes=0-3\r\n"},
                        {"bytes=0-3 of the page through nginx", nginx.Port(), "/", "Range: bytes=0-3\r\n"}};
  for (const Case& c : cases) {
    MemoryWatch watch(Server->Pid());
    const Answer a = Exchange(c.Port, Get(c.Path, c.Range));
    Figure("range " + std::string(c.What), std::to_string(a.Status) + " " + a.Header("content-type") + ", " +
                                               std::to_string(a.BodySize) + " bytes, " + watch.Text());
    if (c.Path == "/") {
      EXPECT_EQ(a.Status, 200) << c.What;
      EXPECT_TRUE(a.Body == page.Body) << c.What << ": " << a.BodySize << " bytes, not the whole page";
      continue;
    }
    // HTTP lets a server ignore a Range header, so the full file with 200 is as good as a single
    // part with 206.
    ASSERT_TRUE(a.Status == 200 || a.Status == 206) << c.What << ": " << a.Status;
    EXPECT_EQ(a.Header("content-type").find("multipart"), std::string::npos) << c.What << ": more than one range";
    EXPECT_LE(a.BodySize, wasm.size()) << c.What;
    if (a.Status == 200) {
      EXPECT_TRUE(a.Body == wasm) << c.What << ": not the file";
    }
    EXPECT_LT(watch.GrowthMb(), 20) << c.What;
  }
}

// ---------------------------------------------------------------- desynchronisation

// A GET's body read as the next request would answer the attacker's
// smuggled request on the connection: to the attacker directly, and behind
// nginx's shared upstream connections to whichever player comes next.
const std::string Smuggled = Get("/play");  // 301 to /play/: an answer no honest request here gets

std::string GetWithBody() {
  // The declared length is exactly that of the inner request, so a server that overlooks it finds
  // a complete, well-formed request next.
  return "GET /api/scores HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(Smuggled.size()) +
         "\r\n\r\n" + Smuggled;
}

TEST_F(AttackTest, GetWithBodyIsNotTakenForTheNextRequest) {
  Start();
  Socket s = Connect(Port(), Loopback(4));
  ASSERT_TRUE(s);
  // Sent together, so the style sheet request lies directly behind the body, and only a reader
  // that skips the right number of bytes finds it.
  Send(s.Fd(), GetWithBody() + Get("/ranking.css"));
  Reader reader(s.Fd());
  std::vector<int> statuses;
  std::vector<std::string> types;
  // Ends when the connection closes or 3 s bring no further answer, so surplus answers are
  // collected too.
  while (auto a = reader.Next(3s)) {
    statuses.push_back(a->Status);
    types.push_back(a->Header("content-type"));
  }
  std::string text;
  for (std::size_t i = 0; i < statuses.size(); ++i)
    text += (i ? ", " : "") + std::to_string(statuses[i]) + " " + types[i];
  Figure("get-with-body", "answers: " + (text.empty() ? std::string("none") : text));
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 301), 0) << "the body was answered as a request";
  // Two outcomes are accepted: refuse with 400 and close, or skip the body, answer 200 and go on
  // to the style sheet.
  if (statuses[0] == 400) {
    EXPECT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(reader.Ended()) << "a 400 must close: the rest cannot be read as requests";
  } else {
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], 200);
    EXPECT_EQ(types[1].rfind("text/css", 0), 0u) << "the request after the body went unanswered";
  }
}

TEST_F(AttackTest, GetWithBodyThroughNginxNeverReachesAnotherClient) {
  Start();
  NginxProcess nginx(Port());
  constexpr int Attacks = 100, Honest = 8;
  std::atomic<bool> attacking = true;
  std::vector<int> attackerStatuses;
  std::thread attacker([&] {
    for (int i = 0; i < Attacks; ++i) {
      // Only this thread touches the list until it is joined, so no lock is needed.
      attackerStatuses.push_back(Exchange(nginx.Port(), GetWithBody(), Loopback(5), 5s).Status);
      std::this_thread::sleep_for(5ms);
    }
    attacking = false;
  });
  // The players keep asking while the attacks go on, on connections of
  // their own; nginx shares its upstream connections among them all.
  std::atomic<int> asked = 0, wrong = 0, failed = 0;
  std::vector<std::thread> honest;
  const auto start = Clock::now();
  for (int t = 0; t < Honest; ++t) {
    honest.emplace_back([&] {
      while (attacking && Clock::now() - start < 20s) {
        const Answer a = Exchange(nginx.Port(), Get("/api/scores"), "127.0.0.1", 5s);
        ++asked;
        // No answer at all is counted apart from a wrong one: the first means a lost connection,
        // the second a mix-up between clients.
        if (a.Status == 0) {
          ++failed;
        } else if (a.Status != 200 || a.Header("content-type") != "application/json") {
          ++wrong;
        }
      }
    });
  }
  attacker.join();
  for (auto& t : honest) t.join();
  Figure("get-with-body through nginx", std::to_string(wrong) + " of " + std::to_string(asked) +
                                            " honest answers were another's (" + std::to_string(failed) +
                                            " failed); the attacker got " + Tally(attackerStatuses));
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(std::count(attackerStatuses.begin(), attackerStatuses.end(), 301), 0);
}

// ---------------------------------------------------------------- pipelining

TEST_F(AttackTest, PipelinedRequestsAreAllAnsweredInOrder) {
  Start();
  struct Expected {
    std::string Path;
    int Status;
    const char* Type;
  };
  // Neighbouring entries differ in type, so swapped answers show. The 404 in the middle must not
  // end the connection.
  const Expected cycle[] = {{"/api/scores", 200, "application/json"},
                            {"/ranking.css", 200, "text/css"},
                            {"/no-such-thing", 404, "text/plain"},
                            {"/play/kirruvat.js", 200, "text/javascript"}};
  for (const int n : {2, 5, 20}) {
    Socket s = Connect(Port(), Loopback(10));
    ASSERT_TRUE(s);
    std::string batch;
    for (int i = 0; i < n; ++i) batch += Get(cycle[i % 4].Path);
    // The whole batch is written before the first answer is read, so the server has to hold back
    // or queue what it has not reached.
    ASSERT_EQ(Send(s.Fd(), batch), batch.size());
    Reader reader(s.Fd());
    int inOrder = 0;
    for (int i = 0; i < n; ++i) {
      const auto a = reader.Next(5s);
      // Leaves the count short, so the check after the loop fails without one more message for
      // each missing answer.
      if (!a) break;
      const Expected& e = cycle[i % 4];
      EXPECT_EQ(a->Status, e.Status) << n << " in one write, answer " << i;
      EXPECT_EQ(a->Header("content-type").rfind(e.Type, 0), 0u) << n << " in one write, answer " << i;
      if (a->Status == e.Status && a->Header("content-type").rfind(e.Type, 0) == 0) ++inOrder;
    }
    Figure("pipelining " + std::to_string(n),
           std::to_string(inOrder) + " of " + std::to_string(n) + " answered in order");
    EXPECT_EQ(inOrder, n);
  }
}

// ---------------------------------------------------------------- many connections

// Drives thousands of attacking connections from one thread: each either
// drips a request head a byte a second, or sends one whole request and
// then sits idle on the kept-alive connection.
class ConnectionHorde {
 public:
  ConnectionHorde(int port, int count, int firstAddress, int addresses) {
    for (int i = 0; i < count; ++i) {
      // Does not wait for the connection, so thousands can be started quickly; Round finds out
      // which of them came through.
      Socket s = Connect(port, Loopback(firstAddress + i % addresses), false);
      if (!s) {
        ++NotOpened;
        continue;
      }
      // Even numbers drip and odd ones sit idle, an even split.
      Members.push_back({std::move(s), i % 2 == 0, 0, false, false});
    }
  }

  // One second's round: a byte more from each dripping connection, and
  // the ends the server made noted.
  void Round() {
    std::vector<pollfd> polls;
    for (const Member& m : Members) polls.push_back({m.Connection.Fd(), static_cast<short>(POLLIN | POLLOUT), 0});
    // A snapshot without waiting. Members already closed have descriptor -1, which poll skips.
    poll(polls.data(), polls.size(), 0);
    char sink[4096];
    for (std::size_t i = 0; i < Members.size(); ++i) {
      Member& m = Members[i];
      if (m.Ended) continue;
      if (polls[i].revents & (POLLIN | POLLERR | POLLHUP)) {
        // Reads off answers so that they do not gather in the receive buffer; a result of 0 or a
        // real error is the server ending the connection.
        const ssize_t n = recv(m.Connection.Fd(), sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          m.Ended = true;
          m.Connection.Close();
          continue;
        }
      }
      if (!(polls[i].revents & POLLOUT)) continue;
      m.Connected = true;
      if (m.Drip) {
        // Once the fixed part is used up, more 'a' bytes lengthen the X-Slow value, so the head
        // never reaches its blank line.
        const char byte = m.Sent < Head.size() ? Head[m.Sent] : 'a';
        if (send(m.Connection.Fd(), &byte, 1, MSG_NOSIGNAL) == 1) ++m.Sent;
      } else if (m.Sent == 0) {
        const std::string request = Get("/api/scores");
        // A failed send counts as 0 bytes, so the request is tried again in the next round. After
        // that Sent is above 0 and the member stays idle.
        m.Sent = static_cast<std::size_t>(
            std::max<ssize_t>(0, send(m.Connection.Fd(), request.data(), request.size(), MSG_NOSIGNAL)));
      }
    }
  }

  [[nodiscard]] std::string Text() const {
    int connected = 0, dripsEnded = 0, idleEnded = 0, drips = 0;
    for (const Member& m : Members) {
      connected += m.Connected;
      drips += m.Drip;
      (m.Drip ? dripsEnded : idleEnded) += m.Ended;
    }
    return std::to_string(connected) + " connected (" + std::to_string(NotOpened) + " not opened), the server ended " +
           std::to_string(dripsEnded) + " of " + std::to_string(drips) + " dripping and " + std::to_string(idleEnded) +
           " of " + std::to_string(static_cast<int>(Members.size()) - drips) + " idle";
  }

 private:
  struct Member {
    Socket Connection;
    bool Drip;
    std::size_t Sent;
    bool Connected, Ended;
  };
  // Stops in the middle of a header value on purpose: with a line end and a blank line it would be
  // a complete request.
  inline static const std::string Head = "GET /api/scores HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  std::vector<Member> Members;
  int NotOpened = 0;
};

TEST_F(AttackTest, SlowAndIdleConnectionsDoNotStarveHonestClients) {
  Start();
  MemoryWatch watch(Server->Pid());
  // Room for this program's other sockets under its file limit.
  const int count = static_cast<int>(std::min<rlim_t>(5000, FileLimit - 200));
  std::atomic<bool> done = false;
  std::string hordeText;
  std::thread driver([&] {
    ConnectionHorde horde(Port(), count, 2, 250);
    const auto start = Clock::now();
    while (!done && Clock::now() - start < 25s) {
      horde.Round();
      // The second between rounds is slept in pieces of 50 ms, so the thread ends soon after the
      // measurement does.
      for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(50ms);
    }
    hordeText = horde.Text();
  });
  // Gives the horde time to connect and send a few rounds before the honest requests are timed.
  std::this_thread::sleep_for(3s);
  const Spread honest = HonestSpread(Port(), 150, 40ms, 5s);
  done = true;
  // hordeText is written by the driver as it ends, so it may be read only after this join.
  driver.join();
  Figure("slow-and-idle",
         std::to_string(count) + " attacking connections: " + hordeText + "; " + honest.Text() + "; " + watch.Text());
  EXPECT_LT(honest.P99, 1000);
  EXPECT_EQ(honest.Failed, 0);
}

TEST_F(AttackTest, DrippingClientIsCutAtTheDeadline) {
  Start();
  constexpr int Drippers = 4;
  std::vector<Socket> sockets;
  for (int i = 0; i < Drippers; ++i) sockets.push_back(Connect(Port(), Loopback(6)));
  // 127 bytes, so at one a second the head stays unfinished through the 22 s watched. A cut then
  // comes from the server's deadline and not from a finished request.
  const std::string head = "POST /api/replays?name=Drip HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(64, 'a');
  std::vector<double> cutAfter(Drippers, -1);
  const auto start = Clock::now();
  for (std::size_t byte = 0; byte < head.size() && Clock::now() - start < 22s; ++byte) {
    for (int i = 0; i < Drippers; ++i) {
      if (cutAfter[i] >= 0 || !sockets[i]) continue;
      char sink[4096];
      // Received bytes, such as an error answer, do not yet count as a cut; the end of the
      // connection or a failed send does.
      const ssize_t got = recv(sockets[i].Fd(), sink, sizeof sink, 0);
      const bool ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
      if (ended || send(sockets[i].Fd(), &head[byte], 1, MSG_NOSIGNAL) != 1) cutAfter[i] = MsSince(start) / 1000;
    }
    if (std::all_of(cutAfter.begin(), cutAfter.end(), [](double t) { return t >= 0; })) break;
    std::this_thread::sleep_for(1s);
  }
  const auto cut = std::count_if(cutAfter.begin(), cutAfter.end(), [](double t) { return t >= 0; });
  std::string when;
  for (double t : cutAfter) when += (when.empty() ? "" : ", ") + (t >= 0 ? Fixed(t) + " s" : std::string("kept"));
  Figure("drip-deadline", std::to_string(cut) + " of " + std::to_string(Drippers) + " dripping a byte a second cut: " +
                              when + " (watched " + Fixed(MsSince(start) / 1000) + " s)");
  // A client that never connected keeps -1 and counts as not cut, so it fails this check too.
  EXPECT_EQ(cut, Drippers);
}

TEST_F(AttackTest, ConnectionsFromOneAddressAreCapped) {
  Start();
  // All at once, and looked at 1.5 s later: well before any idle
  // connection's time-out, so what the server ended by then it ended for
  // being one too many.
  constexpr int Attempts = 600;
  // Holding the sockets keeps the connections open at the same time; dropping them would leave the
  // server nothing to cap.
  std::vector<Socket> sockets;
  int refused = 0, timedOut = 0, closed = 0;
  const auto start = Clock::now();
  for (int i = 0; i < Attempts; ++i) {
    int error = 0;
    Socket s = Connect(Port(), Loopback(7), false, 0ms, &error);
    if (s) {
      sockets.push_back(std::move(s));
    } else {
      ++refused;
    }
  }
  std::this_thread::sleep_until(start + 1500ms);
  std::vector<pollfd> polls;
  for (const Socket& s : sockets) polls.push_back({s.Fd(), static_cast<short>(POLLIN | POLLOUT), 0});
  poll(polls.data(), polls.size(), 0);
  for (const pollfd& p : polls) {
    int error = 0;
    socklen_t length = sizeof error;
    // Connect did not wait, so a refusal or reset that came later is picked up here.
    getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
    char c;
    if (error == ECONNREFUSED || error == ECONNRESET) {
      ++refused;
    } else if (!(p.revents & POLLOUT)) {
      ++timedOut;  // still not through the listen backlog
    } else if (const ssize_t n = recv(p.fd, &c, 1, 0); n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      ++closed;
    }
  }
  // What is left after the other three groups: 600 attempts with 0 refused, 90 closed and 10 not
  // connected would leave 500 kept.
  const int kept = Attempts - refused - timedOut - closed;
  // Asked while the 600 sockets are still held, so the figure shows the honest client beside a
  // full address.
  const auto honest = HonestScores(Port());
  Figure("per-address cap",
         std::to_string(Attempts) + " at once from 127.0.0.7, after 1.5 s: " + std::to_string(refused) + " refused, " +
             std::to_string(closed) + " closed, " + std::to_string(timedOut) + " not yet connected, " +
             std::to_string(kept) + " kept; honest GET " + (honest ? Fixed(*honest) + " ms" : std::string("failed")));
  // The cap may act by refusing or by closing, but connections still waiting in the backlog are no
  // proof of one.
  EXPECT_GT(refused + closed, 0) << "no cap on connections from one address";
  EXPECT_GT(kept, 0);
  EXPECT_TRUE(honest);
}

// The listen backlog of a socket as ss shows it: Send-Q of a listener.
std::optional<long> ListenBacklog(int port) {
  // -H drops the heading, -l picks listeners, -t TCP, and -n leaves ports as numbers, so the first
  // line read is the socket itself.
  const std::string command = "ss -Hltn 'sport = :" + std::to_string(port) + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  if (!got) return std::nullopt;
  std::istringstream words(line);
  std::string state;
  long receiveQueue = 0, sendQueue = 0;
  // ss prints the state, Recv-Q and Send-Q in this order; a line of another shape gives nothing
  // rather than a wrong number.
  if (!(words >> state >> receiveQueue >> sendQueue)) return std::nullopt;
  return sendQueue;
}

TEST_F(AttackTest, ConnectionBurstsLeaveHonestClientsServed) {
  Start();
  long systemMaximum = 0;
  std::ifstream("/proc/sys/net/core/somaxconn") >> systemMaximum;
  const auto backlog = ListenBacklog(Port());
  std::atomic<bool> done = false;
  std::atomic<int> opened = 0, failed = 0;
  std::vector<std::thread> bursts;
  for (int t = 0; t < 12; ++t) {
    bursts.emplace_back([&, t] {
      const auto start = Clock::now();
      for (int i = 0; i < 4000 && !done && Clock::now() - start < 15s; ++i) {
        // The returned Socket is a temporary, so the connection is closed again as soon as the
        // condition has been evaluated.
        if (Connect(Port(), Loopback(20 + t), true, 200ms)) {
          ++opened;
        } else {
          ++failed;
        }
      }
    });
  }
  // Lets the twelve threads get going, so that the first timed requests already meet the burst.
  std::this_thread::sleep_for(500ms);
  const Spread honest = HonestSpread(Port(), 100, 40ms, 5s);
  done = true;
  for (auto& t : bursts) t.join();
  Figure("connect-bursts", std::to_string(opened) + " opened and closed (" + std::to_string(failed) + " not opened); " +
                               honest.Text() + "; listen backlog " +
                               (backlog ? std::to_string(*backlog) : std::string("unknown")) +
                               ", the system's maximum " + std::to_string(systemMaximum));
  // The p99 is the benchmark's figure; the pass mark only catches honest
  // clients left waiting for good. A slow build (the sanitizers) can
  // drop a SYN in a burst, which the kernel sends again after 1 s.
  EXPECT_LT(honest.P99, 3000);
  EXPECT_EQ(honest.Failed, 0);
  ASSERT_TRUE(backlog) << "ss shows no listener on the port";
  // The kernel cuts a larger request down to somaxconn, so equality means that the server asked
  // for at least that much.
  EXPECT_EQ(*backlog, systemMaximum);
}

// ---------------------------------------------------------------- the process

TEST_F(AttackTest, SecondServerOnTheSamePortRefusesToStart) {
  Start();
  // The second server gets a database of its own, so the occupied port is what stands in its way
  // and not a shared file.
  const auto second = testing::RunToEnd({testing::TestDoubleServer(), "--listen", "127.0.0.1:" + std::to_string(Port()),
                                         "--db", "sqlite:" + (Dir / "second.db").string(), "--play", Play.string()},
                                        5s);
  std::string output = second.Output;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // 137 is 128 + 9, the usual code for a process ended by SIGKILL.
  Figure("second-server", "exit " + std::to_string(second.Code) +
                              (second.Code == 137 ? " (still running after 5 s)" : "") + ", said: " + output);
  EXPECT_EQ(second.Code, 1);
  EXPECT_FALSE(output.empty());
  // Trailing line ends were taken off above, so a line break found here means a second line.
  EXPECT_EQ(output.find('\n'), std::string::npos) << "more than one line";
  EXPECT_EQ(Exchange(Port(), Get("/api/scores")).Status, 200) << "the first server stopped serving";
}

TEST_P(AttackOnDatabaseTest, SigtermWithSlowJobsStopsPromptly) {
  // More workers than the 30 jobs, so that all of them can be in progress at once when the signal
  // comes.
  Start({"--workers", "32"});
  constexpr int Jobs = 30;
  std::vector<int> statuses(Jobs, 0);
  std::vector<std::thread> clients;
  std::atomic<bool> stopSent = false;
  Clock::time_point stopAt;
  for (int i = 0; i < Jobs; ++i) {
    clients.emplace_back([&, i] {
      const std::string replay =
          Replay(1000 + i, "round=slow-" + std::to_string(i) +
                               " started=" + (Dir / ("started-" + std::to_string(i))).string() + " delay=60000");
      Socket s = Connect(Port(), Loopback(100 + i));
      if (!s) return;
      Send(s.Fd(), "POST /api/replays?name=Slow" + std::to_string(i) +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(replay.size()) + "\r\n\r\n" + replay);
      Reader reader(s.Fd());
      // Up to 12 s after the stop; a server that waits out the minute is
      // not waited for.
      const auto start = Clock::now();
      while (!stopSent && Clock::now() - start < 20s) std::this_thread::sleep_for(10ms);
      const auto left = std::chrono::duration_cast<milliseconds>(12s - (Clock::now() - stopAt));
      // The time left is raised to 0 if it has run out; Reader then still takes an answer that has
      // already arrived.
      if (const auto a = reader.Next(std::max(left, milliseconds(0)))) statuses[i] = a->Status;
    });
  }
  const auto waitStart = Clock::now();
  int started = 0;
  while (Clock::now() - waitStart < 10s) {
    started = 0;
    // Each replay names a file of its own as its start mark. Counting these files tells when the
    // jobs are running and not merely sent.
    for (int i = 0; i < Jobs; ++i) started += fs::exists(Dir / ("started-" + std::to_string(i)));
    if (started == Jobs) break;
    std::this_thread::sleep_for(10ms);
  }
  // Has to be set before stopSent: the clients read this time after they see the atomic flag,
  // which makes the plain value visible to them.
  stopAt = Clock::now();
  stopSent = true;
  Server->Signal(SIGTERM);
  double refusedAfter = -1;
  while (MsSince(stopAt) < 2000) {
    int error = 0;
    // Only ECONNREFUSED shows that the listening socket is gone; a timeout or a reset keeps the
    // loop trying.
    if (!Connect(Port(), "127.0.0.1", true, 200ms, &error) && error == ECONNREFUSED) {
      refusedAfter = MsSince(stopAt);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  const auto code = Server->WaitAtMost(10s);
  const double exitAfter = MsSince(stopAt) / 1000;
  if (!code) {
    // Done before the clients are joined, because the end of the process closes their connections
    // and lets their reads finish.
    Server.reset();  // killed
  }
  for (auto& t : clients) t.join();
  // Whatever was answered, nothing of it stored: the server started again
  // on the same database lists no entry.
  Server.reset();
  Start();
  const Answer scores = Exchange(Port(), Get("/api/scores"));
  // Parsing without exceptions: a broken body is then no array and counts as 0 stored, while the
  // status check below catches a failed request.
  const json list = json::parse(scores.Body, nullptr, false);
  const std::size_t stored = list.is_array() ? list.size() : 0;
  Figure("sigterm (" + BackendName() + ")",
         std::to_string(started) + " of " + std::to_string(Jobs) + " jobs in flight; new connect " +
             (refusedAfter >= 0 ? "refused after " + Fixed(refusedAfter) + " ms" : std::string("not refused in 2 s")) +
             "; answers " + Tally(statuses) + "; " +
             (code ? "exit " + std::to_string(*code) + " after " + Fixed(exitAfter, 2) + " s"
                   : std::string("still running after 10 s, killed")) +
             "; " + std::to_string(stored) + " stored");
  EXPECT_EQ(started, Jobs);
  EXPECT_GE(refusedAfter, 0);
  EXPECT_LT(refusedAfter, 500);
  // All the waiting clients must get a 503 of their own; a connection closed without an answer
  // would be counted as status 0.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 503), Jobs) << Tally(statuses);
  ASSERT_TRUE(code) << "still running 10 s after SIGTERM";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(scores.Status, 200);
  EXPECT_EQ(stored, 0u);
}

// ---------------------------------------------------------------- the game's site

TEST_F(AttackTest, PlaySiteSendsOneEncodingWithAnEtagEach) {
  Start();
  struct Case {
    const char* AcceptEncoding;
    bool Gzip;
  };
  // Covers what HTTP says about this header: names ignore case, and a weight of zero rules a
  // coding out. The empty case sends no header at all.
  const Case cases[] = {{"gzip", true},      {"gzip, deflate, br", true},
                        {"GZIP", true},      {"gzip;q=0.5", true},
                        {"identity", false}, {"", false},
                        {"gzip;q=0", false}, {"gzip; q=0.000", false},
                        {"br", false},       {"deflate, gzip;q=0", false}};
  for (const auto& [path, file] : {std::pair{"/play/", "index.html"}, std::pair{"/play/kirruvat.js", "kirruvat.js"}}) {
    // Both files are read from disk, so the comparison below also fails if the server compresses
    // the page anew instead of sending the .gz it was given.
    const std::string plain = ReadFile(Play / file), gzipped = ReadFile(Play / (std::string(file) + ".gz"));
    std::set<std::string> gzipTags, identityTags;
    int wrong = 0;
    std::string faults;
    for (const Case& c : cases) {
      const std::string header = *c.AcceptEncoding ? std::string("Accept-Encoding: ") + c.AcceptEncoding + "\r\n" : "";
      const Answer a = Exchange(Port(), Get(path, header));
      EXPECT_EQ(a.Status, 200) << path << " " << c.AcceptEncoding;
      EXPECT_LE(a.Count("content-encoding"), 1) << path << " " << c.AcceptEncoding << ": more than one";
      const bool gzip = a.Header("content-encoding") == "gzip";
      EXPECT_EQ(gzip, c.Gzip) << path << " Accept-Encoding: " << c.AcceptEncoding;
      // Compared with the file for the encoding the answer claims, so a wrong choice and a body
      // that does not fit its label are reported separately.
      EXPECT_TRUE(a.Body == (gzip ? gzipped : plain))
          << path << " " << c.AcceptEncoding << ": the body (" << a.BodySize << " bytes) is not the "
          << (gzip ? "file's .gz" : "file") << " as it is on disk";
      EXPECT_FALSE(a.Header("etag").empty()) << path;
      (gzip ? gzipTags : identityTags).insert(a.Header("etag"));
      if (gzip != c.Gzip || a.Count("content-encoding") > 1) {
        ++wrong;
        faults += std::string(" '") + c.AcceptEncoding + "' got " + (gzip ? "gzip" : "identity") + ";";
      }
    }
    // The sets gather the tags over all ten requests: a tag that changed from one request to the
    // next would make a second entry.
    ASSERT_EQ(gzipTags.size(), 1u) << path;
    ASSERT_EQ(identityTags.size(), 1u) << path;
    const std::string gzipTag = *gzipTags.begin(), identityTag = *identityTags.begin();
    EXPECT_NE(gzipTag, identityTag) << path << ": one ETag for two encodings";
    // A cache that holds the plain file must not be told it may show it
    // for the gzip answer, and the other way round.
    const Answer crossed =
        Exchange(Port(), Get(path, "Accept-Encoding: gzip\r\nIf-None-Match: " + identityTag + "\r\n"));
    // The counterpart: the gzip tag on a gzip request must give 304, or a server that ignored the
    // header would pass the crossed check.
    const Answer same = Exchange(Port(), Get(path, "Accept-Encoding: gzip\r\nIf-None-Match: " + gzipTag + "\r\n"));
    EXPECT_EQ(crossed.Status, 200) << path << ": the plain file's ETag answered a gzip request";
    EXPECT_EQ(same.Status, 304) << path;
    Figure("play-encoding " + std::string(path), std::to_string(static_cast<int>(std::size(cases)) - wrong) + " of " +
                                                     std::to_string(std::size(cases)) + " encodings right;" + faults +
                                                     " ETag gzip " + gzipTag + ", identity " + identityTag +
                                                     "; crossed If-None-Match " + std::to_string(crossed.Status));
  }
}

}  // namespace
}  // namespace kirruvat::ranking
