// The ranking's pure rules: the command line and the names rule in
// detail (the server test covers how they answer over HTTP).
#include <gtest/gtest.h>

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
