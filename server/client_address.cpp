/*
 * Picks the address text a request is counted under, from the peer and, for a proxy peer alone, a
 * request header.
 */
#include "server/client_address.h"

namespace kirruvat::ranking {

namespace asio = boost::asio;

bool IsLoopbackPeer(const asio::ip::address& a) {
  if (a.is_v4()) return a.to_v4() == asio::ip::address_v4::loopback();
  const auto v6 = a.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6) == asio::ip::address_v4::loopback();
  return v6.is_loopback();
}

std::string ClientAddress(const http::Request& req, const http::Peer& peer) {
  if (peer.Proxy) {
    const auto named = req["X-Real-IP"];
    boost::system::error_code ec;
    // Parsed and printed again, so two spellings of one address, 0:0:0:0:0:0:0:1 and ::1, count as
    // one client.
    const auto address = asio::ip::make_address(std::string(named), ec);
    if (!named.empty() && !ec) return address.to_string();
  }
  return peer.Address.to_string();
}

}  // namespace kirruvat::ranking
