// The game variables described once: every field of GameVariables, in the
// order of the replay's state image, with its key and place in the runner's
// trace line. The image, its reader, its size and the trace are all walked
// from this table, so a field cannot be saved by one and forgotten by
// another; and the compiler refuses a field of the struct the table leaves
// out, since a forgotten field would silently drop out of what a replay's
// digest proves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/game_vars.h"

namespace kirruvat::core {

// How a field reads in a trace line.
enum class TraceLook : std::uint8_t {
  Number,    // decimal; a flag as 0 or 1
  CellText,  // one character per cell, its code as a digit or letter
  Numbers,   // a list of decimals
  Flags,     // a list of 0 and 1
};

// Whether a field is an array (walked entry by entry) or a single value.
template <class Value>
inline constexpr bool IsEntries = false;
template <class Entry, std::size_t Count>
inline constexpr bool IsEntries<std::array<Entry, Count>> = true;

template <class Vars, class Value>
struct FieldInfo {
  Value Vars::*Member;
  std::string_view TraceKey;
  std::size_t TraceRank;  // place among the trace line's game fields, 0 first
  TraceLook Look;
  // Of an array, the first entry the image and the trace hold: FlashOn and
  // FlashLevel are indexed by cell code 1..5 and entry 0 is never used.
  std::size_t First;
};

template <class Vars, class Value>
constexpr FieldInfo<Vars, Value> Describe(Value Vars::*member, std::string_view traceKey, std::size_t traceRank,
                                          TraceLook look = TraceLook::Number, std::size_t first = 0) {
  return {member, traceKey, traceRank, look, first};
}

// The table, for GameVariables or a struct with the same fields (the
// tests' copy with one field more). The image's order and encoding are
// fixed by stored replays, the trace's keys and order by the runner's
// contract: change neither here.
template <class Vars>
constexpr auto FieldsOf() {
  using enum TraceLook;
  return std::tuple{
      Describe(&Vars::GameState, "gs", 0),
      Describe(&Vars::MonkX, "mx", 6),
      Describe(&Vars::MonkY, "my", 7),
      Describe(&Vars::MonkDir, "dir", 8),
      Describe(&Vars::LastColor, "lastc", 9),
      Describe(&Vars::ChainLength, "clen", 10),
      Describe(&Vars::Score, "score", 3),
      Describe(&Vars::PopupPending, "pp", 23),
      Describe(&Vars::PopupX, "px", 24),
      Describe(&Vars::PopupY, "py", 25),
      Describe(&Vars::Level, "level", 4),
      Describe(&Vars::Radius, "radius", 2),
      Describe(&Vars::Ticks, "ticks", 1),
      Describe(&Vars::ChainCount, "ccount", 11),
      Describe(&Vars::ChainScore, "cscore", 12),
      Describe(&Vars::PendingCue, "cue", 18),
      Describe(&Vars::TodayBest, "today", 19),
      Describe(&Vars::GrandBest, "grand", 20),
      Describe(&Vars::ScrollCharge, "scharge", 13),
      Describe(&Vars::ScrollX, "sx", 14),
      Describe(&Vars::ScrollY, "sy", 15),
      Describe(&Vars::ScrollColor, "scolor", 16),
      Describe(&Vars::GameOverTicks, "got", 17),
      Describe(&Vars::Mode, "mode", 5),
      Describe(&Vars::BobRising, "bobr", 22),
      Describe(&Vars::ShowLag, "showlag", 26),
      Describe(&Vars::BobPhase, "bob", 21),
      Describe(&Vars::Board, "board", 29, CellText),
      Describe(&Vars::VanishTicks, "vt", 30, Numbers),
      Describe(&Vars::FlashOn, "flashon", 27, Flags, 1),
      Describe(&Vars::FlashLevel, "flashlvl", 28, Numbers, 1),
  };
}

namespace detail {

// Converts to any field's type; only ever named in unevaluated code.
struct AnyValue {
  template <class T>
  operator T() const;  // NOLINT(google-explicit-constructor): that is its purpose
};

// The number of fields of an aggregate: the most initialisers its braces
// take. Every field here is a scalar or an array of scalars, so each
// initialiser stands for exactly one field.
template <class Vars, class... Values>
constexpr std::size_t CountFields() {
  if constexpr (requires { Vars{Values{}..., AnyValue{}}; }) {
    return CountFields<Vars, Values..., AnyValue>();
  } else {
    return sizeof...(Values);
  }
}

template <class A, class B>
constexpr int SameMember(const A& a, const B& b) {
  if constexpr (std::is_same_v<decltype(a.Member), decltype(b.Member)>) {
    return a.Member == b.Member ? 1 : 0;
  } else {
    return 0;
  }
}

template <class Table>
constexpr bool EachMemberOnce(const Table& table) {
  return std::apply(
      [&table](const auto&... a) {
        return (... && (std::apply([&a](const auto&... b) { return (0 + ... + SameMember(a, b)); }, table) == 1));
      },
      table);
}

template <class Table>
constexpr bool RanksArePlaces(const Table& table) {
  constexpr std::size_t count = std::tuple_size_v<Table>;
  std::array<int, count> seen{};
  bool ok = true;
  std::apply([&](const auto&... field) { ((ok = ok && field.TraceRank < count && ++seen[field.TraceRank] == 1), ...); },
             table);
  return ok;
}

}  // namespace detail

// Whether `table` describes every field of Vars exactly once and gives
// each a place of its own in the trace line.
template <class Vars, class Table>
constexpr bool DescribesEveryField(const Table& table) {
  return detail::CountFields<Vars>() == std::tuple_size_v<Table> && detail::EachMemberOnce(table) &&
         detail::RanksArePlaces(table);
}

template <class Vars>
constexpr bool CheckFieldTable() {
  static_assert(DescribesEveryField<Vars>(FieldsOf<Vars>()),
                "a game variable is not described in the field table (FieldsOf in core/game_fields.h)");
  return true;
}
static_assert(CheckFieldTable<GameVariables>());

inline constexpr auto GameFields = FieldsOf<GameVariables>();
inline constexpr std::size_t GameFieldCount = std::tuple_size_v<decltype(GameFields)>;

// Calls visit(field) for every field, in the image's order.
template <class Visit>
constexpr void ForEachField(Visit&& visit) {
  std::apply([&visit](const auto&... field) { (visit(field), ...); }, GameFields);
}

namespace detail {

inline constexpr auto TraceOrder = [] {
  std::array<std::size_t, GameFieldCount> order{};
  std::size_t index = 0;
  std::apply([&](const auto&... field) { ((order[field.TraceRank] = index++), ...); }, GameFields);
  return order;
}();

}  // namespace detail

namespace detail {

template <class Visit, std::size_t... Rank>
constexpr void VisitInTraceOrder(Visit& visit, std::index_sequence<Rank...>) {
  (visit(std::get<TraceOrder[Rank]>(GameFields)), ...);
}

}  // namespace detail

// Calls visit(field) for every field, in the trace line's order.
template <class Visit>
constexpr void ForEachFieldInTraceOrder(Visit&& visit) {
  detail::VisitInTraceOrder(visit, std::make_index_sequence<GameFieldCount>{});
}

}  // namespace kirruvat::core
