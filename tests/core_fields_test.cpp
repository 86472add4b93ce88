// The game variables' field table: its check refuses a field it does not
// describe, and the state image walked from it keeps the layout stored
// replays have, through the writer and back through the reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/game_fields.h"
#include "replay/format.h"
#include "replay/reader.h"
#include "replay/writer.h"
#include "support/game_vars_plus_one.h"

namespace kirruvat {
namespace {

using core::Describe;
using core::DescribesEveryField;
using core::FieldsOf;
using testing::GameVariablesPlusOne;

TEST(FieldTable, RefusesAFieldItDoesNotDescribe) {
  static_assert(DescribesEveryField<core::GameVariables>(core::GameFields));
  // The game's table over a struct with one field more: refused, though
  // the new flag hides in padding and sizeof is unchanged.
  static_assert(sizeof(GameVariablesPlusOne) == sizeof(core::GameVariables));
  static_assert(!DescribesEveryField<GameVariablesPlusOne>(FieldsOf<GameVariablesPlusOne>()));
  // The same with the new field added to a copy of the table: accepted.
  constexpr auto described =
      std::tuple_cat(FieldsOf<GameVariablesPlusOne>(), std::tuple{Describe(&GameVariablesPlusOne::Added, "added", 31)});
  static_assert(DescribesEveryField<GameVariablesPlusOne>(described));
  // Described twice instead, or in a place of the trace line already taken.
  constexpr auto twice =
      std::tuple_cat(FieldsOf<GameVariablesPlusOne>(), std::tuple{Describe(&GameVariablesPlusOne::Score, "added", 31)});
  static_assert(!DescribesEveryField<GameVariablesPlusOne>(twice));
  constexpr auto clash =
      std::tuple_cat(FieldsOf<GameVariablesPlusOne>(), std::tuple{Describe(&GameVariablesPlusOne::Added, "added", 3)});
  static_assert(!DescribesEveryField<GameVariablesPlusOne>(clash));
  SUCCEED() << "checked at compile time";
}

std::uint32_t Le(const replay::StateImage& image, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | image[at + static_cast<std::size_t>(i)];
  return v;
}

// A start state in which every field holds a value of its own.
replay::StartState DistinctStart() {
  replay::StartState s;
  core::GameVariables& g = s.Game;
  g.GameState = core::gsNewRound;
  std::int32_t next = -1000;
  core::ForEachField([&]<class Vars, class Value>(const core::FieldInfo<Vars, Value>& field) {
    if constexpr (std::is_same_v<Value, std::int32_t>) g.*field.Member = next++;
  });
  g.Mode = 2;
  g.PendingCue = core::cueEye;
  g.BobRising = true;
  g.ShowLag = false;
  g.BobPhase = -1;
  for (std::size_t i = 0; i < g.Board.size(); ++i) {
    g.Board[i] = static_cast<std::uint8_t>(i % 11);
    g.VanishTicks[i] = static_cast<std::uint8_t>(255 - i);
  }
  for (std::size_t code = 1; code <= 5; ++code) {
    g.FlashOn[code] = code % 2;
    g.FlashLevel[code] = static_cast<std::int32_t>(100 * code);
  }
  s.RandSeed = 0xA1B2C3D4U;
  s.States = 0x123456789ULL;
  s.LastHeld = 0x0F0F0F0F0ULL;
  return s;
}

TEST(StateImage, KeepsTheStoredLayoutAndReadsBack) {
  const replay::StartState start = DistinctStart();
  const core::GameVariables& g = start.Game;
  const replay::StateImage image = replay::ImageOf(g, start.RandSeed, start.States, start.LastHeld);
  ASSERT_EQ(image.size(), 375U);
  EXPECT_EQ(image[0], core::gsNewRound);
  EXPECT_EQ(static_cast<std::int32_t>(Le(image, 1, 4)), g.MonkX);
  EXPECT_EQ(static_cast<std::int32_t>(Le(image, 1 + 5 * 4, 4)), g.Score);
  EXPECT_EQ(static_cast<std::int32_t>(Le(image, 1 + 22 * 4, 4)), g.Mode);
  EXPECT_EQ(std::tuple(image[93], image[94], image[95]), std::tuple(1, 0, 0xFF));
  EXPECT_EQ(std::tuple(image[96], image[96 + 116], image[213], image[213 + 116]),
            std::tuple(g.Board[0], g.Board[116], g.VanishTicks[0], g.VanishTicks[116]));
  EXPECT_EQ(std::tuple(image[330], image[334]), std::tuple(1, 1)) << "FlashOn from code 1, entry 0 left out";
  EXPECT_EQ(std::tuple(Le(image, 335, 4), Le(image, 351, 4)), std::tuple(100U, 500U));
  EXPECT_EQ(Le(image, 355, 4), start.RandSeed);
  EXPECT_EQ(Le(image, 359, 4) | (std::uint64_t{Le(image, 363, 4)} << 32), start.States);
  EXPECT_EQ(Le(image, 367, 4) | (std::uint64_t{Le(image, 371, 4)} << 32), start.LastHeld);

  // Through a whole file and the reader, with its range checks on the
  // fields, each case a byte of the image changed.
  const auto file = [&](std::size_t at, std::uint8_t value) {
    replay::ReplayWriter writer;
    writer.Begin(replay::Header{}, start);
    writer.Frame(16);
    writer.Finish(replay::EndRecord{replay::EndReason::Cut, false, 0, 1, 0, 16, 0});
    std::vector<std::uint8_t> bytes(writer.Bytes().begin(), writer.Bytes().end());
    replay::Replay r;
    std::string error;
    std::ignore = replay::ReadReplay(bytes, r, error);
    if (at != SIZE_MAX) bytes[r.PlayedAt + 1 + at] = value;
    return bytes;
  };
  replay::Replay read;
  std::string error;
  ASSERT_EQ(replay::ReadReplay(file(SIZE_MAX, 0), read, error), replay::ReadStatus::Ok) << error;
  EXPECT_EQ(read.Start.Game, g);
  EXPECT_EQ(std::tuple(read.Start.RandSeed, read.Start.States, read.Start.LastHeld),
            std::tuple(start.RandSeed, start.States, start.LastHeld));

  const struct {
    std::size_t At;
    std::uint8_t Value;
    const char* Mentions;
  } refused[] = {
      {0, core::gsPlay, "GameState"}, {1 + 14 * 4, 8, "PendingCue"}, {93, 2, "a flag"},
      {94, 0xFF, "a flag"},           {95, 20, "BobPhase"},          {95, 0xFE, "BobPhase"},
      {96 + 116, 11, "a board cell"}, {334, 2, "a flash flag"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Mentions);
    EXPECT_EQ(replay::ReadReplay(file(c.At, c.Value), read, error), replay::ReadStatus::Invalid);
    EXPECT_NE(error.find(c.Mentions), std::string::npos) << error;
  }
  // At the edges of their ranges: still a round.
  for (const auto& [at, value] : {std::pair<std::size_t, std::uint8_t>{95, 19}, {96, 10}, {213, 255}}) {
    EXPECT_EQ(replay::ReadReplay(file(at, value), read, error), replay::ReadStatus::Ok) << at << ": " << error;
  }
}

}  // namespace
}  // namespace kirruvat
