// The text of "hisc.txt", as every place that keeps the score holds it:
// written as bare decimal digits, read by its first word. Kept apart from
// the rest of the game so that the stores (the desktop's file, the page's
// storage) read and write exactly what the game does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kirruvat::shell {

// How many bytes a read looks at before it gives up as not a number: far
// more blanks than any score file holds, and small enough that a huge or
// endless file never stalls the start.
inline constexpr std::size_t HighScoreReadLimit = 4096;

// The first word of the text, gathered piece by piece as it is read, so
// that a long run of blanks needs no more than one buffer. Characters
// 0..32 separate words, Ctrl+Z ends the text, a word counts with its
// first 32 characters.
class ScoreWord {
 public:
  // Takes the next piece; true once the word is complete and the rest of
  // the text does not matter.
  bool Feed(std::string_view piece);
  // An optional sign and decimal digits within 32 bits; nothing at all (an
  // empty or blank text) is 0. None: the word is not such a number.
  [[nodiscard]] std::optional<std::int32_t> Value() const;

 private:
  static constexpr std::size_t MaxLength = 32;
  char Word[MaxLength]{};
  std::size_t Length = 0;
};

// The value of a whole text by the rule above, looking no further than
// the read limit (a longer text whose word is not complete by then is no
// number).
[[nodiscard]] std::optional<std::int32_t> ScoreOfText(std::string_view text);

// The digits the file holds for `score`, written into `buffer`.
std::string_view ScoreDigits(std::int32_t score, char (&buffer)[12]);

}  // namespace kirruvat::shell
