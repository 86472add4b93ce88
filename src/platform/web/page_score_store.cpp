#include "platform/web/page_score_store.h"

#include <string_view>

#include "shell/hisc_text.h"

extern "C" {
int kv_store_get(char* buffer, int size);
int kv_store_put(const char* text, int length);
void kv_store_keep_bad();
}

namespace kirruvat::platform::web {

namespace {
// What kv_store_get answers instead of a length when nothing is stored;
// any other negative answer is storage that cannot be used.
constexpr int NothingStored = -1;
}  // namespace

PageScoreStore::Stored PageScoreStore::Fetch() {
  // One byte past the read limit tells a text that goes on from one that
  // ends there.
  char text[shell::HighScoreReadLimit + 1];
  const int length = kv_store_get(text, static_cast<int>(sizeof text));
  if (length == NothingStored) return {Kind::Nothing, 0};
  if (length < 0) return {Kind::Unusable, 0};
  const std::size_t kept =
      static_cast<std::size_t>(length) < sizeof text ? static_cast<std::size_t>(length) : sizeof text;
  const auto value = shell::ScoreOfText(std::string_view(text, kept));
  if (!value) return {Kind::NotAScore, 0};
  return {Kind::Score, *value};
}

void PageScoreStore::Load() {
  const Stored stored = Fetch();
  switch (stored.What) {
    case Kind::Score: Memory.Hold(stored.Value); break;
    case Kind::NotAScore: Memory.HoldFailure(store_error::NotANumber); break;
    // A first visit starts from 0 as a fresh install does, without the
    // box a missing file shows; so does a page whose storage is closed.
    case Kind::Nothing:
    case Kind::Unusable: Memory.Hold(0); break;
  }
}

ScoreOutcome PageScoreStore::Write(std::int32_t value) {
  const Stored stored = Fetch();
  if (stored.What == Kind::Score) Memory.Learn(stored.Value);
  const ScoreOutcome outcome = Memory.Write(value);
  // What another program left there is kept beside it, as the desktop
  // keeps a bad file.
  if (stored.What == Kind::NotAScore) kv_store_keep_bad();
  if (stored.What != Kind::Unusable && !(stored.What == Kind::Score && stored.Value == outcome.Value)) {
    char buffer[12];
    const std::string_view digits = shell::ScoreDigits(outcome.Value, buffer);
    // A copy that does not fit is the page's warning, not the game's error.
    (void)kv_store_put(digits.data(), static_cast<int>(digits.size()));
  }
  return outcome;
}

void PageScoreStore::StorageChanged() {
  const Stored stored = Fetch();
  if (stored.What == Kind::Score) Memory.Learn(stored.Value);
}

}  // namespace kirruvat::platform::web
