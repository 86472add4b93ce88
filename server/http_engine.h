// The ranking's HTTP engine: Boost.Beast's parser on Asio, every
// connection an event-driven session of its own, and every resource a
// client can make the server spend bounded before it is spent: the
// request head (bytes and lines), the body (by route, while it is read),
// the time a whole request may take to arrive, the connections one
// address may hold and the connections in all. Requests on one
// connection are answered in order, pipelined or not.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/shared_body.h"

namespace kirruvat::ranking::http {

namespace beast_http = boost::beast::http;

using Request = beast_http::request<beast_http::string_body>;
using Response = beast_http::response<SharedBody>;

struct Limits {
  std::size_t HeadBytes = 16 * 1024;  // request line and header fields together
  std::size_t HeadLines = 100;        // header fields
  // The body a request may carry: the route's own limit, chosen from the
  // request line and head before a byte of the body is read.
  std::function<std::size_t(const Request& head)> BodyBytes = [](const Request&) { return std::size_t{4096}; };
  // From the moment the server waits for a request until its head is in
  // (a keep-alive connection's idle time counts): a client that drips its
  // head a byte at a time is cut off here, however steady it drips.
  std::chrono::milliseconds HeadTime{10000};
  // For the body, once the head is in.
  std::chrono::milliseconds BodyTime{20000};
  // For the answer to reach the client.
  std::chrono::milliseconds WriteTime{10000};
  // The answer to a request refused before it reached the handler (too
  // large, malformed, too slow); target is empty when the head could not
  // be read.
  std::function<Response(unsigned status, std::string_view message, std::string_view target)> Refusal;
  std::size_t ConnectionsPerAddress = 64;  // IPv4 addresses, and IPv6 ones by /64
  std::size_t Connections = 20000;         // in all
};

// Where a request came from, as the engine saw the connection.
struct Peer {
  boost::asio::ip::address Address;
  // True for a peer on the machine's own loopback address (127.0.0.1 or
  // ::1): the reverse proxy, whose connections are not held to the
  // per-address cap and whose X-Real-IP is believed.
  bool Proxy = false;
};

// Answers one request. May be called from any thread, exactly once.
using Respond = std::function<void(Response)>;
// Called on the engine's thread for each request; may answer at once or
// hand the work elsewhere and answer later through respond.
using Handler = std::function<void(Request&& request, const Peer& peer, Respond respond)>;

class Engine {
 public:
  Engine(Limits limits, Handler handler);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  // Binds and listens (the kernel's largest backlog). An address in use,
  // even by a server that asked to share its port, is an error. Port 0
  // picks a free one. Empty on success, else what went wrong.
  std::string Listen(const std::string& host, int port);
  [[nodiscard]] int Port() const;
  // Serves on this many threads until Stop; returns once every session
  // has ended.
  void Run(int threads);
  // From any thread: closes the listening socket and idle connections at
  // once; requests in flight are answered, and whatever is still open
  // after grace is closed.
  void Stop(std::chrono::milliseconds grace);

  struct State;

 private:
  std::shared_ptr<State> Shared;
};

// The engine's reading of one request from bytes already in memory, with
// the same limits and checks a connection applies (for the fuzzer and the
// tests): the request, or the status it is refused with.
struct Parsed {
  unsigned Refusal = 0;  // 0 when a request was read, else 400, 411, 413 or 431
  std::optional<Request> ReadRequest;
  bool Incomplete = false;  // the bytes end before the request does
};
Parsed ParseRequest(const Limits& limits, std::string_view bytes);

// An answer with a body and its type; the engine adds the length.
Response MakeResponse(unsigned status, std::shared_ptr<const std::string> body, std::string_view contentType);
Response MakeResponse(unsigned status, std::string body, std::string_view contentType);

// The grouping the per-address cap uses: an IPv4 address (also when
// mapped into IPv6) as itself, an IPv6 address by its /64.
std::string AddressGroup(const boost::asio::ip::address& address);

}  // namespace kirruvat::ranking::http
