// The ranking page: server-rendered HTML that reads without JavaScript,
// and its style sheet. Every text that came from a player is escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/store.h"

namespace kirruvat::ranking {

std::string EscapeHtml(std::string_view text);
// "2026-12-18T17:34:21Z"
std::string UtcText(std::int64_t seconds);

struct Table {
  Tier RankTier;
  Mode GameMode;
  bool Today;
  std::vector<Entry> Entries;
};

struct PageMessage {
  bool Error = false;
  std::string Text;  // empty: no message
};

std::string RenderPage(const std::vector<Table>& tables, const PageMessage& message);

// The same page in the two parts around its message paragraph, the one
// part that differs between views of the same tables: a page is head +
// RenderMessage(message) + tail, so the parts can be rendered once per
// change of the tables and kept.
struct PageParts {
  std::string Head;
  std::string Tail;
};
PageParts RenderPageParts(const std::vector<Table>& tables);
// Empty for no message.
std::string RenderMessage(const PageMessage& message);

extern const char* const StyleSheet;
// The page's policy: nothing runs, nothing is fetched from elsewhere,
// forms post only back here.
inline constexpr const char* ContentSecurityPolicy =
    "default-src 'none'; style-src 'self'; font-src 'self'; img-src 'self'; form-action 'self'; "
    "base-uri 'none'; frame-ancestors 'none'";

}  // namespace kirruvat::ranking
