/*
 * Feed gathers at most one word into a fixed buffer and Value turns it into a number once feeding
 * has ended; ScoreOfText runs the two over a text already in memory.
 */
#include "shell/hisc_text.h"

#include <charconv>

namespace kirruvat::shell {

namespace {
constexpr unsigned char EndOfFileMark = 26;  // Ctrl+Z
}

bool ScoreWord::Feed(std::string_view piece) {
  for (const char ch : piece) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == EndOfFileMark) return true;
    if (c <= 32) {
      if (Length > 0) return true;
      continue;
    }
    // A longer word counts with its first 32 characters.
    if (Length == MaxLength) return true;
    Word[Length++] = ch;
  }
  return false;
}

// No hexadecimal forms: the game never writes them.
std::optional<std::int32_t> ScoreWord::Value() const {
  if (Length == 0) return 0;
  std::size_t pos = 0;
  bool negative = false;
  if (Word[0] == '+' || Word[0] == '-') {
    negative = Word[0] == '-';
    pos = 1;
  }
  if (pos == Length) return std::nullopt;
  constexpr std::int64_t limit = std::int64_t{1} << 31;  // |min| of 32 bits
  std::int64_t magnitude = 0;
  for (; pos < Length; ++pos) {
    const char c = Word[pos];
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Tested after each digit, so the 64-bit magnitude cannot overflow. 2147483649 stops here;
    // 2147483648 goes on and is accepted below only with a minus sign.
    if (magnitude > limit) return std::nullopt;
  }
  if (!negative && magnitude == limit) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::optional<std::int32_t> ScoreOfText(std::string_view text) {
  ScoreWord word;
  // Feed also returns false when the text ends inside the word. Within the limit that is fine:
  // "42" without a line end still gives 42.
  if (!word.Feed(text.substr(0, HighScoreReadLimit)) && text.size() > HighScoreReadLimit) return std::nullopt;
  return word.Value();
}

std::string_view ScoreDigits(std::int32_t score, char (&buffer)[12]) {
  // Twelve characters are enough for the longest score, the eleven of -2147483648. No terminating
  // zero is written.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, score).ptr;
  return {buffer, static_cast<std::size_t>(end - buffer)};
}

}  // namespace kirruvat::shell
