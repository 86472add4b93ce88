#include "server/http_engine.h"

#include <fcntl.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <fstream>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/client_address.h"

namespace kirruvat::ranking::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Tcp = asio::ip::tcp;

namespace {

// The kernel's own bound on a listening socket's queue: a burst of
// connections waits there instead of being refused.
int ListenBacklog() {
  std::ifstream file("/proc/sys/net/core/somaxconn");
  int backlog = 0;
  if (file >> backlog && backlog > 0) return backlog;
  return asio::socket_base::max_listen_connections;
}

// What a connection's read buffer may hold at once: a whole head, and
// whatever of the next pipelined requests came with it.
constexpr std::size_t ReadBufferBytes = 64 * 1024;
// After refusing a request whose body is still coming, this much more is
// read and dropped (for this long) before the connection is closed, so
// that a client still sending reads the refusal instead of a reset. It
// costs one small buffer and a bounded time, never memory per byte.
constexpr std::size_t LingerBytes = 8 * 1024 * 1024;
constexpr std::chrono::milliseconds LingerTime{2000};

using RequestParser = beast_http::request_parser<beast_http::string_body>;

// A fresh parser for the next request on a connection.
void PrepareHead(RequestParser& parser, const Limits& limits) {
  parser.header_limit(static_cast<std::uint32_t>(limits.HeadBytes));
  // The route's own limit is set once the head is in; until then a
  // declared length is only a number. (Boost 1.74 compares a length
  // with an empty limit as larger, so "no limit" is the largest one.)
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
}

// What a head that parsed may still be refused for, before a byte of its
// body is read: 0 when its body is to be read, with the route's limit set.
unsigned CheckHead(RequestParser& parser, const Limits& limits) {
  const Request& head = parser.get();
  if (static_cast<std::size_t>(std::distance(head.begin(), head.end())) > limits.HeadLines) return 431;
  const std::size_t bodyLimit = limits.BodyBytes(head);
  const auto declared = parser.content_length();
  // A POST that says neither its length nor that it is chunked: its
  // bytes, if any, would be read as the next request.
  if (head.method() == beast_http::verb::post && !declared && !parser.chunked()) return 411;
  if (declared && *declared > bodyLimit) return 413;
  parser.body_limit(bodyLimit);
  return 0;
}

// The status a parse error is refused with; 0 for errors that only end
// the connection (the client went, or took too long).
unsigned RefusalOf(beast::error_code ec) {
  if (ec == beast_http::error::header_limit || ec == beast_http::error::buffer_overflow) return 431;
  if (ec == beast_http::error::body_limit) return 413;
  return 400;
}

}  // namespace

Parsed ParseRequest(const Limits& limits, std::string_view bytes) {
  Parsed result;
  RequestParser parser;
  PrepareHead(parser, limits);
  beast::error_code ec;
  bool checked = false;
  while (!parser.is_done()) {
    const std::size_t used = bytes.empty() ? 0 : parser.put(asio::buffer(bytes.data(), bytes.size()), ec);
    bytes.remove_prefix(used);
    if (ec == beast_http::error::need_more || (!ec && used == 0)) {
      ec = {};
      if (used == 0) {
        result.Incomplete = true;
        return result;
      }
    } else if (ec) {
      result.Refusal = RefusalOf(ec);
      return result;
    }
    if (parser.is_header_done() && !checked) {
      checked = true;
      if (const unsigned refusal = CheckHead(parser, limits)) {
        result.Refusal = refusal;
        return result;
      }
    }
  }
  result.ReadRequest = parser.release();
  return result;
}

std::string AddressGroup(const asio::ip::address& address) {
  if (address.is_v4()) return address.to_v4().to_string();
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
  auto bytes = v6.to_bytes();
  for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return asio::ip::address_v6(bytes).to_string() + "/64";
}

Response MakeResponse(unsigned status, std::shared_ptr<const std::string> body, std::string_view contentType) {
  Response res{static_cast<beast_http::status>(status), 11};
  if (!contentType.empty()) res.set(beast_http::field::content_type, contentType);
  res.body() = std::move(body);
  return res;
}

Response MakeResponse(unsigned status, std::string body, std::string_view contentType) {
  return MakeResponse(status, std::make_shared<const std::string>(std::move(body)), contentType);
}

class Session;

struct Engine::State {
  State(Limits l, Handler h) : Bounds(std::move(l)), OnRequest(std::move(h)) {}

  Limits Bounds;
  Handler OnRequest;
  // The listening socket and the stop's timer have a context of their
  // own; each connection lives on one of the workers' contexts, each run
  // by one thread, so a connection's steps never need a lock and the
  // threads never contend for one queue.
  asio::io_context Io;
  Tcp::acceptor Acceptor{Io};
  asio::steady_timer GraceTimer{Io};
  std::vector<std::unique_ptr<asio::io_context>> Workers;
  // Each worker accepts for itself, on its own copy of the listening
  // socket's descriptor, and serves what it accepted: no thread hands a
  // connection to another, and no one thread's turn holds up the queue.
  std::vector<std::unique_ptr<Tcp::acceptor>> Acceptors;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> IdleGuards;
  // The main context has nothing of its own to wait for until the stop.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> Running;

  std::mutex Mutex;  // what follows
  std::unordered_map<std::string, std::size_t> PerGroup;
  std::size_t Open = 0;
  std::list<std::weak_ptr<Session>> Sessions;
  bool Stopping = false;

  void Accept(Tcp::acceptor& on);
  void CloseAll(bool idleOnly);
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Engine::State& state, Tcp::socket socket, Peer peer, std::string group)
      : Shared(state),
        Stream(std::move(socket)),
        Guard(asio::make_work_guard(Stream.get_executor())),
        Remote(std::move(peer)),
        Group(std::move(group)) {}

  ~Session() {
    std::lock_guard lock(Shared.Mutex);
    --Shared.Open;
    if (!Remote.Proxy) {
      const auto it = Shared.PerGroup.find(Group);
      if (it != Shared.PerGroup.end() && --it->second == 0) Shared.PerGroup.erase(it);
    }
    Shared.Sessions.erase(Registered);
    // The last connection of a stopping server: nothing is left to wait for.
    if (Shared.Stopping && Shared.Open == 0) asio::post(Shared.Io, [&state = Shared] { state.GraceTimer.cancel(); });
    // What keeps a worker's context running comes with its connections.
    Guard.reset();
  }

  void Start(std::list<std::weak_ptr<Session>>::iterator registered) {
    Registered = registered;
    asio::dispatch(Stream.get_executor(), [self = shared_from_this()] { self->ReadHead(); });
  }

  // From any thread: the server is stopping. A connection waiting
  // for a request it has not begun is closed; one with a request in
  // flight closes once that is answered. With idleOnly false, everything.
  void Close(bool idleOnly) {
    asio::dispatch(Stream.get_executor(), [self = shared_from_this(), idleOnly] {
      self->CloseAfterAnswer = true;
      if (!idleOnly || (self->WaitingForHead && self->Buffer.size() == 0)) {
        beast::error_code ignored;
        self->Stream.socket().shutdown(Tcp::socket::shutdown_both, ignored);
        self->Stream.close();
      }
    });
  }

 private:
  const Limits& Bounds() const { return Shared.Bounds; }

  void ReadHead() {
    Parser.emplace();
    PrepareHead(*Parser, Bounds());
    WaitingForHead = true;
    Stream.expires_after(Bounds().HeadTime);
    beast_http::async_read_header(Stream, Buffer, *Parser,
                                  [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHead(ec); });
  }

  static bool Gone(beast::error_code ec) {
    return ec == beast_http::error::end_of_stream || ec == beast::error::timeout ||
           ec == asio::error::operation_aborted || ec == asio::error::connection_reset || ec == asio::error::eof ||
           ec == asio::error::bad_descriptor;
  }

  static std::string Why(unsigned status) {
    switch (status) {
      case 413: return "the request body is too large";
      case 431: return "the request head is too large";
      case 411: return "the request must say the length of its body";
      default: return "the request is malformed";
    }
  }

  void OnHead(beast::error_code ec) {
    WaitingForHead = false;
    if (ec && Gone(ec)) return Shut();
    if (ec) return Refuse(RefusalOf(ec), Why(RefusalOf(ec)));
    if (const unsigned refusal = CheckHead(*Parser, Bounds())) return Refuse(refusal, Why(refusal));
    if (Parser->is_done()) return Dispatch();
    if (beast::iequals(Parser->get()[beast_http::field::expect], "100-continue")) {
      Continue = std::make_unique<beast_http::response<beast_http::empty_body>>(beast_http::status::continue_, 11);
      Stream.expires_after(Bounds().WriteTime);
      return beast_http::async_write(Stream, *Continue, [self = shared_from_this()](beast::error_code e, std::size_t) {
        self->Continue.reset();
        if (e) return self->Shut();
        self->ReadBody();
      });
    }
    ReadBody();
  }

  void ReadBody() {
    Stream.expires_after(Bounds().BodyTime);
    beast_http::async_read(Stream, Buffer, *Parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec && Gone(ec)) return self->Shut();
      if (ec) return self->Refuse(RefusalOf(ec), Why(RefusalOf(ec)));
      self->Dispatch();
    });
  }

  void Dispatch() {
    Request request = Parser->release();
    KeepAlive = request.keep_alive();
    Head = request.method() == beast_http::verb::head;
    // The answer may come from another thread, after this call returns;
    // the guard keeps the engine running until it has.
    Respond respond = [self = shared_from_this()](Response res) mutable {
      asio::post(self->Stream.get_executor(),
                 [self, res = std::move(res)]() mutable { self->Write(std::move(res), false); });
    };
    Shared.OnRequest(std::move(request), Remote, std::move(respond));
  }

  void Write(Response res, bool closeAfter) {
    res.prepare_payload();
    const bool again = KeepAlive && !closeAfter && !CloseAfterAnswer && !res.need_eof();
    res.keep_alive(again);
    if (Head) {
      // The length of what a GET would send, and nothing of it.
      res.content_length(SharedBody::size(res.body()));
      res.body().reset();
    }
    Answer = std::move(res);
    Stream.expires_after(Bounds().WriteTime);
    beast_http::async_write(Stream, Answer,
                            [self = shared_from_this(), again, closeAfter](beast::error_code ec, std::size_t) {
                              self->Answer = {};
                              if (ec) return self->Shut();
                              if (closeAfter) return self->Linger();
                              if (!again) return self->Shut();
                              self->ReadHead();
                            });
  }

  // An answer that ends the connection: the head or body is not to be
  // read, so nothing after it on this connection can be trusted either.
  void Refuse(unsigned status, const std::string& text) {
    KeepAlive = false;
    Head = false;
    const std::string_view target = Parser && Parser->is_header_done() ? Parser->get().target() : "";
    Response res = Bounds().Refusal ? Bounds().Refusal(status, text, target)
                                    : MakeResponse(status, std::string(text), "text/plain; charset=utf-8");
    res.set(beast_http::field::connection, "close");
    Write(std::move(res), true);
  }

  void Shut() {
    beast::error_code ignored;
    Stream.socket().shutdown(Tcp::socket::shutdown_both, ignored);
    Stream.close();
  }

  // Sends the end of the answer, then reads and drops a bounded amount of
  // what the client is still sending before closing, so that its refusal
  // is not lost in a reset.
  void Linger() {
    beast::error_code ignored;
    Stream.socket().shutdown(Tcp::socket::shutdown_send, ignored);
    Stream.expires_after(LingerTime);
    Drain.resize(16 * 1024);
    DrainSome();
  }
  void DrainSome() {
    Stream.async_read_some(asio::buffer(Drain), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->Drained += n;
      if (ec || self->Drained >= LingerBytes) return self->Shut();
      self->DrainSome();
    });
  }

  Engine::State& Shared;
  beast::tcp_stream Stream;
  // The session's context runs while the session lives (an answer may be
  // on its way from another thread with no read or write pending).
  asio::executor_work_guard<beast::tcp_stream::executor_type> Guard;
  beast::flat_buffer Buffer{ReadBufferBytes};
  std::optional<beast_http::request_parser<beast_http::string_body>> Parser;
  std::unique_ptr<beast_http::response<beast_http::empty_body>> Continue;
  Response Answer;
  std::vector<char> Drain;
  std::size_t Drained = 0;
  Peer Remote;
  std::string Group;
  std::list<std::weak_ptr<Session>>::iterator Registered;
  bool KeepAlive = false;
  bool Head = false;
  bool WaitingForHead = false;
  bool CloseAfterAnswer = false;
};

void Engine::State::Accept(Tcp::acceptor& on) {
  on.async_accept([this, &on](beast::error_code ec, Tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !on.is_open()) return;
    if (ec) {
      // Out of descriptors, most likely: the connections already open
      // go on, and accepting resumes shortly.
      auto timer = std::make_shared<asio::steady_timer>(on.get_executor(), std::chrono::milliseconds(50));
      timer->async_wait([this, timer, &on](beast::error_code) { Accept(on); });
      return;
    }
    beast::error_code peerError;
    const auto remote = socket.remote_endpoint(peerError);
    if (!peerError) {
      Peer peer{remote.address(), IsLoopbackPeer(remote.address())};
      std::string group = AddressGroup(peer.Address);
      std::shared_ptr<Session> session;
      std::list<std::weak_ptr<Session>>::iterator registered;
      {
        std::lock_guard lock(Mutex);
        bool room = !Stopping && Open < Bounds.Connections;
        if (room && !peer.Proxy) {
          std::size_t& mine = PerGroup[group];
          room = mine < Bounds.ConnectionsPerAddress;
          if (room) ++mine;
        }
        if (room) {
          ++Open;
          socket.set_option(Tcp::no_delay(true), peerError);
          session = std::make_shared<Session>(*this, std::move(socket), std::move(peer), std::move(group));
          registered = Sessions.insert(Sessions.end(), session);
        }
      }
      if (session) session->Start(registered);
      // A socket refused here closes as it goes out of scope.
    }
    Accept(on);
  });
}

void Engine::State::CloseAll(bool idleOnly) {
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lock(Mutex);
    for (const auto& weak : Sessions) {
      if (auto s = weak.lock()) live.push_back(std::move(s));
    }
  }
  for (const auto& s : live) s->Close(idleOnly);
}

Engine::Engine(Limits limits, Handler handler)
    : Shared(std::make_shared<State>(std::move(limits), std::move(handler))) {}

Engine::~Engine() = default;

std::string Engine::Listen(const std::string& host, int port) {
  beast::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) return "not an IP address: " + host;
  const Tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = Shared->Acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // SO_REUSEADDR lets a restarted server bind while the old one's
  // connections linger in TIME_WAIT; it never lets two servers listen on
  // one port (SO_REUSEPORT would, and is not set).
  if (!ec) acceptor.set_option(Tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(ListenBacklog(), ec);
  if (ec) {
    acceptor.close();
    return ec.message();
  }
  return "";
}

int Engine::Port() const {
  beast::error_code ec;
  const auto endpoint = Shared->Acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void Engine::Run(int threads) {
  auto& state = *Shared;
  state.Running.emplace(asio::make_work_guard(state.Io));
  for (int i = 0; i < std::max(1, threads); ++i) {
    state.Workers.push_back(std::make_unique<asio::io_context>(1));
    state.IdleGuards.push_back(asio::make_work_guard(*state.Workers.back()));
    const int copy = fcntl(state.Acceptor.native_handle(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) throw std::system_error(errno, std::generic_category(), "dup of the listening socket");
    auto& on = *state.Acceptors.emplace_back(
        std::make_unique<Tcp::acceptor>(*state.Workers.back(), state.Acceptor.local_endpoint().protocol(), copy));
    asio::post(*state.Workers.back(), [&state, &on] { state.Accept(on); });
  }
  std::vector<std::thread> pool;
  for (auto& worker : state.Workers) pool.emplace_back([&worker] { worker->run(); });
  state.Io.run();
  for (auto& t : pool) t.join();
}

void Engine::Stop(std::chrono::milliseconds grace) {
  auto state = Shared;
  asio::post(state->Io, [state, grace] {
    {
      std::lock_guard lock(state->Mutex);
      if (state->Stopping) return;
      state->Stopping = true;
    }
    // The listening socket goes once the last copy of it is closed, each
    // on its worker's thread.
    for (auto& on : state->Acceptors) {
      asio::post(on->get_executor(), [&on = *on] {
        beast::error_code ignored;
        on.close(ignored);
      });
    }
    beast::error_code ignored;
    state->Acceptor.close(ignored);
    // From here the workers run only while connections of theirs do, and
    // this context while the grace lasts.
    state->IdleGuards.clear();
    state->Running.reset();
    state->CloseAll(true);
    state->GraceTimer.expires_after(grace);
    state->GraceTimer.async_wait([state](beast::error_code) { state->CloseAll(false); });
    std::lock_guard lock(state->Mutex);
    if (state->Open == 0) state->GraceTimer.cancel();
  });
}

}  // namespace kirruvat::ranking::http
