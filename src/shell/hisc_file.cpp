/*
 * Turns both ways of failing, a nullopt from the text parser and a store outcome that is not Ok,
 * into one exception type, so a caller gets either a usable number or an EInOutError.
 */
#include "shell/hisc_file.h"

#include "shell/errors.h"
#include "shell/hisc_text.h"

namespace kirruvat::shell {

std::int32_t ParseHighScore(std::string_view contents) {
  const auto value = ScoreOfText(contents);
  if (!value) throw EInOutError(platform::store_error::NotANumber);
  return *value;
}

std::int32_t ReadHighScore(platform::ScoreStore& store) {
  const platform::ScoreOutcome read = store.Read();
  if (!read.Ok()) throw EInOutError(read.Error);
  return read.Value;
}

std::int32_t WriteHighScore(platform::ScoreStore& store, std::int32_t value) {
  const platform::ScoreOutcome written = store.Write(value);
  if (!written.Ok()) throw EInOutError(written.Error);
  return written.Value;
}

}  // namespace kirruvat::shell
