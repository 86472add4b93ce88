// The rule for a player's name on the ranking: 1 to 20 printable Unicode
// characters once surrounding white space is trimmed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kirruvat::ranking {

inline constexpr int MaxNameLength = 20;

struct NameCheck {
  std::optional<std::string> Name;  // the trimmed name when it passes
  std::string Message;              // why it does not
};

// Refuses malformed UTF-8, control and format characters (bidirectional
// marks and overrides among them, which could make a name read as another
// on the page), unassigned and private-use code points, and line breaks.
NameCheck CheckName(std::string_view raw);

}  // namespace kirruvat::ranking
