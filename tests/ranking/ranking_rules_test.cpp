// The ranking's pure rules: the command line, the names rule and whose
// address a request counts as, in detail (the server test covers how they
// answer over HTTP, where every peer is loopback).
#include <gtest/gtest.h>

#include "server/client_address.h"
#include "server/names.h"
#include "server/options.h"

namespace kirruvat::ranking {
namespace {

TEST(RankingOptions, DefaultsAndBadOptions) {
  const auto defaults = ParseOptions({});
  ASSERT_TRUE(defaults.Read);
  EXPECT_EQ(defaults.Read->Host, "127.0.0.1");
  EXPECT_EQ(defaults.Read->Port, 8080);
  EXPECT_EQ(defaults.Read->Db, "sqlite:ranking.db");

  const auto set = ParseOptions({"--listen", "[::1]:9000", "--db", "postgresql://r@db/ranking", "--workers", "3"});
  ASSERT_TRUE(set.Read);
  EXPECT_EQ(set.Read->Host, "::1");
  EXPECT_EQ(set.Read->Port, 9000);
  EXPECT_EQ(set.Read->Workers, 3);

  const std::vector<std::vector<std::string>> bad = {
      {"--port", "1"},     {"--listen"},       {"--listen", "8080"},  {"--listen", "h:99999"}, {"--db", "mysql://x"},
      {"--db", "sqlite:"}, {"--workers", "0"}, {"--workers", "many"}, {"--workers", "2x"},     {"extra"},
  };
  for (const auto& args : bad) {
    const auto parsed = ParseOptions(args);
    EXPECT_FALSE(parsed.Read) << args[0];
    EXPECT_FALSE(parsed.Error.empty());
    EXPECT_EQ(parsed.Error.find('\n'), std::string::npos);
  }
}

// The address a request counts as, for a peer as the engine sees it:
// X-Real-IP is the proxy's, believed only from loopback and only when it
// is an address; X-Forwarded-For is never the proxy's, so never believed.
TEST(RankingClientAddress, ProxyHeadersCountOnlyFromLoopback) {
  const struct {
    const char* Peer;
    const char* RealIp;  // nullptr: no such header
    const char* ForwardedFor;
    const char* Counted;
  } cases[] = {
      {"203.0.113.5", "198.51.100.7", "198.51.100.8", "203.0.113.5"},
      {"203.0.113.5", "127.0.0.1", nullptr, "203.0.113.5"},
      {"203.0.113.5", nullptr, "198.51.100.8", "203.0.113.5"},
      {"::ffff:203.0.113.5", "198.51.100.7", nullptr, "::ffff:203.0.113.5"},
      {"2001:db8::5", "198.51.100.7", "198.51.100.8", "2001:db8::5"},
      {"127.0.0.2", "198.51.100.7", nullptr, "127.0.0.2"},
      {"127.0.0.1", "198.51.100.7", "198.51.100.8", "198.51.100.7"},
      {"::1", "2001:db8::7", nullptr, "2001:db8::7"},
      {"::ffff:127.0.0.1", "198.51.100.7", nullptr, "198.51.100.7"},
      {"127.0.0.1", nullptr, "198.51.100.8", "127.0.0.1"},
      {"127.0.0.1", "", nullptr, "127.0.0.1"},
      {"127.0.0.1", "198.51.100.7, 10.0.0.1", nullptr, "127.0.0.1"},
      {"127.0.0.1", "localhost", nullptr, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Peer) + " " + (c.RealIp ? c.RealIp : "-") + " " +
                 (c.ForwardedFor ? c.ForwardedFor : "-"));
    http::Request req;
    if (c.RealIp != nullptr) req.set("X-Real-IP", c.RealIp);
    if (c.ForwardedFor != nullptr) req.set("X-Forwarded-For", c.ForwardedFor);
    const auto address = boost::asio::ip::make_address(c.Peer);
    EXPECT_EQ(ClientAddress(req, http::Peer{address, IsLoopbackPeer(address)}), c.Counted);
  }
}

TEST(RankingNames, PrintableUnicodeOfOneToTwentyCharacters) {
  struct Case {
    std::string Raw;
    const char* Expected;  // nullptr: refused
  };
  const Case cases[] = {
      {"Tolb", "Tolb"},
      {" \t Tolb Monk \u3000", "Tolb Monk"},  // trimmed, the ideographic space too
      {"名前", "名前"},
      {"😀", "😀"},
      {std::string(20, 'x'), "xxxxxxxxxxxxxxxxxxxx"},
      {std::string(21, 'x'), nullptr},
      {"a\u200Bb", nullptr},  // zero-width space
      {"a\u2066b", nullptr},  // bidirectional isolate
      {"a\u2028b", nullptr},  // line separator
      {"a\uE000b", nullptr},  // private use
      {"a\x7f", nullptr},
      {"\xED\xA0\x80", nullptr},  // an encoded surrogate
      {"\xC0\xAF", nullptr},      // overlong
  };
  for (const Case& c : cases) {
    const NameCheck check = CheckName(c.Raw);
    if (c.Expected) {
      ASSERT_TRUE(check.Name) << c.Raw;
      EXPECT_EQ(*check.Name, c.Expected);
    } else {
      EXPECT_FALSE(check.Name) << c.Raw;
      EXPECT_FALSE(check.Message.empty());
    }
  }
}

}  // namespace
}  // namespace kirruvat::ranking
