// Who a request is from, as the per-address limits count it. Behind the
// reverse proxy every connection comes from loopback, and the proxy names
// the client in X-Real-IP; from any other peer that header (and
// X-Forwarded-For, which the proxy does not set) is anyone's to write,
// so it is never believed.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>

#include "server/http_engine.h"

namespace kirruvat::ranking {

// The machine's own loopback address, 127.0.0.1 or ::1 (also as an
// IPv4-mapped IPv6 address): the reverse proxy.
bool IsLoopbackPeer(const boost::asio::ip::address& a);

// The peer's own address, or the X-Real-IP a proxy peer names when that
// is an address.
std::string ClientAddress(const http::Request& req, const http::Peer& peer);

}  // namespace kirruvat::ranking
