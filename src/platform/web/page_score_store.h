// The page's score store: the value in memory, the way the runner and a
// watched replay keep it, copied to the page's storage at every save so
// that a crashed or closed tab loses nothing. The page's storage is shared
// by all tabs of the site: a save re-reads it first and never lowers what
// another tab saved, and another tab's save raises what this one holds.
// Storage that is full or blocked costs the copy, never the game: it
// plays on with the value in memory (page_store.js warns once).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/score_store.h"

namespace kirruvat::platform::web {

class PageScoreStore final : public ScoreStore {
 public:
  // Takes what the page's storage holds: nothing (a first visit) or
  // storage that cannot be used is a store holding 0; text that is no
  // score reads as error 106, as such a file does on the desktop.
  void Load();
  ScoreOutcome Read() override { return Memory.Read(); }
  ScoreOutcome Write(std::int32_t value) override;
  // Another tab changed the page's storage.
  void StorageChanged();

 private:
  enum class Kind { Nothing, Unusable, Score, NotAScore };
  struct Stored {
    Kind What = Kind::Nothing;
    std::int32_t Value = 0;
  };
  static Stored Fetch();

  MemoryScoreStore Memory;
};

}  // namespace kirruvat::platform::web
