#include "server/http_engine.h"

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
#include <fcntl.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kirruvat::ranking::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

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

bool IsLoopbackPeer(const asio::ip::address& a) {
  if (a.is_v4()) return a.to_v4() == asio::ip::address_v4::loopback();
  const auto v6 = a.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6) == asio::ip::address_v4::loopback();
  return v6.is_loopback();
}

using RequestParser = beast_http::request_parser<beast_http::string_body>;

// A fresh parser for the next request on a connection.
void PrepareHead(RequestParser& parser, const Limits& limits) {
  parser.header_limit(static_cast<std::uint32_t>(limits.headBytes));
  // The route's own limit is set once the head is in; until then a
  // declared length is only a number. (Boost 1.74 compares a length
  // with an empty limit as larger, so "no limit" is the largest one.)
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
}

// What a head that parsed may still be refused for, before a byte of its
// body is read: 0 when its body is to be read, with the route's limit set.
unsigned CheckHead(RequestParser& parser, const Limits& limits) {
  const Request& head = parser.get();
  if (static_cast<std::size_t>(std::distance(head.begin(), head.end())) > limits.headLines) return 431;
  const std::size_t bodyLimit = limits.bodyBytes(head);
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
        result.incomplete = true;
        return result;
      }
    } else if (ec) {
      result.refusal = RefusalOf(ec);
      return result;
    }
    if (parser.is_header_done() && !checked) {
      checked = true;
      if (const unsigned refusal = CheckHead(parser, limits)) {
        result.refusal = refusal;
        return result;
      }
    }
  }
  result.request = parser.release();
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
  State(Limits l, Handler h) : limits(std::move(l)), handler(std::move(h)) {}

  Limits limits;
  Handler handler;
  // The listening socket and the stop's timer have a context of their
  // own; each connection lives on one of the workers' contexts, each run
  // by one thread, so a connection's steps never need a lock and the
  // threads never contend for one queue.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer graceTimer{io};
  std::vector<std::unique_ptr<asio::io_context>> workers;
  // Each worker accepts for itself, on its own copy of the listening
  // socket's descriptor, and serves what it accepted: no thread hands a
  // connection to another, and no one thread's turn holds up the queue.
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> idleGuards;
  // The main context has nothing of its own to wait for until the stop.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> running;

  std::mutex mutex;  // what follows
  std::unordered_map<std::string, std::size_t> perGroup;
  std::size_t open = 0;
  std::list<std::weak_ptr<Session>> sessions;
  bool stopping = false;

  void Accept(tcp::acceptor& on);
  void CloseAll(bool idleOnly);
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Engine::State& state, tcp::socket socket, Peer peer, std::string group)
      : state_(state),
        stream_(std::move(socket)),
        guard_(asio::make_work_guard(stream_.get_executor())),
        peer_(std::move(peer)),
        group_(std::move(group)) {}

  ~Session() {
    std::lock_guard lock(state_.mutex);
    --state_.open;
    if (!peer_.proxy) {
      const auto it = state_.perGroup.find(group_);
      if (it != state_.perGroup.end() && --it->second == 0) state_.perGroup.erase(it);
    }
    state_.sessions.erase(registered_);
    // The last connection of a stopping server: nothing is left to wait for.
    if (state_.stopping && state_.open == 0) asio::post(state_.io, [&state = state_] { state.graceTimer.cancel(); });
    // What keeps a worker's context running comes with its connections.
    guard_.reset();
  }

  void Start(std::list<std::weak_ptr<Session>>::iterator registered) {
    registered_ = registered;
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadHead(); });
  }

  // From any thread: the server is stopping. A connection waiting
  // for a request it has not begun is closed; one with a request in
  // flight closes once that is answered. With idleOnly false, everything.
  void Close(bool idleOnly) {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this(), idleOnly] {
      self->closeAfterAnswer_ = true;
      if (!idleOnly || (self->waitingForHead_ && self->buffer_.size() == 0)) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        self->stream_.close();
      }
    });
  }

 private:
  const Limits& limits() const { return state_.limits; }

  void ReadHead() {
    parser_.emplace();
    PrepareHead(*parser_, limits());
    waitingForHead_ = true;
    stream_.expires_after(limits().headTime);
    beast_http::async_read_header(stream_, buffer_, *parser_,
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
    waitingForHead_ = false;
    if (ec && Gone(ec)) return Shut();
    if (ec) return Refuse(RefusalOf(ec), Why(RefusalOf(ec)));
    if (const unsigned refusal = CheckHead(*parser_, limits())) return Refuse(refusal, Why(refusal));
    if (parser_->is_done()) return Dispatch();
    if (beast::iequals(parser_->get()[beast_http::field::expect], "100-continue")) {
      continue_ = std::make_unique<beast_http::response<beast_http::empty_body>>(beast_http::status::continue_, 11);
      stream_.expires_after(limits().writeTime);
      return beast_http::async_write(stream_, *continue_,
                                     [self = shared_from_this()](beast::error_code e, std::size_t) {
                                       self->continue_.reset();
                                       if (e) return self->Shut();
                                       self->ReadBody();
                                     });
    }
    ReadBody();
  }

  void ReadBody() {
    stream_.expires_after(limits().bodyTime);
    beast_http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec && Gone(ec)) return self->Shut();
      if (ec) return self->Refuse(RefusalOf(ec), Why(RefusalOf(ec)));
      self->Dispatch();
    });
  }

  void Dispatch() {
    Request request = parser_->release();
    keepAlive_ = request.keep_alive();
    head_ = request.method() == beast_http::verb::head;
    // The answer may come from another thread, after this call returns;
    // the guard keeps the engine running until it has.
    Respond respond = [self = shared_from_this()](Response res) mutable {
      asio::post(self->stream_.get_executor(),
                 [self, res = std::move(res)]() mutable { self->Write(std::move(res), false); });
    };
    state_.handler(std::move(request), peer_, std::move(respond));
  }

  void Write(Response res, bool closeAfter) {
    res.prepare_payload();
    const bool again = keepAlive_ && !closeAfter && !closeAfterAnswer_ && !res.need_eof();
    res.keep_alive(again);
    if (head_) {
      // The length of what a GET would send, and nothing of it.
      res.content_length(SharedBody::size(res.body()));
      res.body().reset();
    }
    response_ = std::move(res);
    stream_.expires_after(limits().writeTime);
    beast_http::async_write(stream_, response_,
                            [self = shared_from_this(), again, closeAfter](beast::error_code ec, std::size_t) {
                              self->response_ = {};
                              if (ec) return self->Shut();
                              if (closeAfter) return self->Linger();
                              if (!again) return self->Shut();
                              self->ReadHead();
                            });
  }

  // An answer that ends the connection: the head or body is not to be
  // read, so nothing after it on this connection can be trusted either.
  void Refuse(unsigned status, const std::string& text) {
    keepAlive_ = false;
    head_ = false;
    const std::string_view target = parser_ && parser_->is_header_done() ? parser_->get().target() : "";
    Response res = limits().refusal ? limits().refusal(status, text, target)
                                    : MakeResponse(status, std::string(text), "text/plain; charset=utf-8");
    res.set(beast_http::field::connection, "close");
    Write(std::move(res), true);
  }

  void Shut() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  // Sends the end of the answer, then reads and drops a bounded amount of
  // what the client is still sending before closing, so that its refusal
  // is not lost in a reset.
  void Linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(LingerTime);
    drain_.resize(16 * 1024);
    DrainSome();
  }
  void DrainSome() {
    stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ >= LingerBytes) return self->Shut();
      self->DrainSome();
    });
  }

  Engine::State& state_;
  beast::tcp_stream stream_;
  // The session's context runs while the session lives (an answer may be
  // on its way from another thread with no read or write pending).
  asio::executor_work_guard<beast::tcp_stream::executor_type> guard_;
  beast::flat_buffer buffer_{ReadBufferBytes};
  std::optional<beast_http::request_parser<beast_http::string_body>> parser_;
  std::unique_ptr<beast_http::response<beast_http::empty_body>> continue_;
  Response response_;
  std::vector<char> drain_;
  std::size_t drained_ = 0;
  Peer peer_;
  std::string group_;
  std::list<std::weak_ptr<Session>>::iterator registered_;
  bool keepAlive_ = false;
  bool head_ = false;
  bool waitingForHead_ = false;
  bool closeAfterAnswer_ = false;
};

void Engine::State::Accept(tcp::acceptor& on) {
  on.async_accept([this, &on](beast::error_code ec, tcp::socket socket) {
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
      std::string group = AddressGroup(peer.address);
      std::shared_ptr<Session> session;
      std::list<std::weak_ptr<Session>>::iterator registered;
      {
        std::lock_guard lock(mutex);
        bool room = !stopping && open < limits.connections;
        if (room && !peer.proxy) {
          std::size_t& mine = perGroup[group];
          room = mine < limits.connectionsPerAddress;
          if (room) ++mine;
        }
        if (room) {
          ++open;
          socket.set_option(tcp::no_delay(true), peerError);
          session = std::make_shared<Session>(*this, std::move(socket), std::move(peer), std::move(group));
          registered = sessions.insert(sessions.end(), session);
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
    std::lock_guard lock(mutex);
    for (const auto& weak : sessions) {
      if (auto s = weak.lock()) live.push_back(std::move(s));
    }
  }
  for (const auto& s : live) s->Close(idleOnly);
}

Engine::Engine(Limits limits, Handler handler)
    : state_(std::make_shared<State>(std::move(limits), std::move(handler))) {}

Engine::~Engine() = default;

std::string Engine::Listen(const std::string& host, int port) {
  beast::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) return "not an IP address: " + host;
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // SO_REUSEADDR lets a restarted server bind while the old one's
  // connections linger in TIME_WAIT; it never lets two servers listen on
  // one port (SO_REUSEPORT would, and is not set).
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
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
  const auto endpoint = state_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void Engine::Run(int threads) {
  auto& state = *state_;
  state.running.emplace(asio::make_work_guard(state.io));
  for (int i = 0; i < std::max(1, threads); ++i) {
    state.workers.push_back(std::make_unique<asio::io_context>(1));
    state.idleGuards.push_back(asio::make_work_guard(*state.workers.back()));
    const int copy = fcntl(state.acceptor.native_handle(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) throw std::system_error(errno, std::generic_category(), "dup of the listening socket");
    auto& on = *state.acceptors.emplace_back(std::make_unique<tcp::acceptor>(
        *state.workers.back(), state.acceptor.local_endpoint().protocol(), copy));
    asio::post(*state.workers.back(), [&state, &on] { state.Accept(on); });
  }
  std::vector<std::thread> pool;
  for (auto& worker : state.workers) pool.emplace_back([&worker] { worker->run(); });
  state.io.run();
  for (auto& t : pool) t.join();
}

void Engine::Stop(std::chrono::milliseconds grace) {
  auto state = state_;
  asio::post(state->io, [state, grace] {
    {
      std::lock_guard lock(state->mutex);
      if (state->stopping) return;
      state->stopping = true;
    }
    // The listening socket goes once the last copy of it is closed, each
    // on its worker's thread.
    for (auto& on : state->acceptors) {
      asio::post(on->get_executor(), [&on = *on] {
        beast::error_code ignored;
        on.close(ignored);
      });
    }
    beast::error_code ignored;
    state->acceptor.close(ignored);
    // From here the workers run only while connections of theirs do, and
    // this context while the grace lasts.
    state->idleGuards.clear();
    state->running.reset();
    state->CloseAll(true);
    state->graceTimer.expires_after(grace);
    state->graceTimer.async_wait([state](beast::error_code) { state->CloseAll(false); });
    std::lock_guard lock(state->mutex);
    if (state->open == 0) state->graceTimer.cancel();
  });
}

}  // namespace kirruvat::ranking::http
