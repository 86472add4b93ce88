#include "replay/format.h"

#include <vector>

#include "replay/bytes.h"

namespace kirruvat::replay {

StateImage ImageOf(const shell::GameVariables& g, std::uint32_t randSeed, std::uint64_t states,
                   std::uint64_t lastHeld) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(StateBytes);
  ByteWriter out(bytes);
  out.U8(g.GameState);
  for (const std::int32_t v :
       {g.MonkX,        g.MonkY,      g.MonkDir,     g.LastColor,     g.ChainLength, g.Score,
        g.PopupPending, g.PopupX,     g.PopupY,      g.Level,         g.Radius,      g.Ticks,
        g.ChainCount,   g.ChainScore, g.PendingCue,  g.TodayBest,     g.GrandBest,   g.ScrollCharge,
        g.ScrollX,      g.ScrollY,    g.ScrollColor, g.GameOverTicks, g.Mode}) {
    out.I32(v);
  }
  out.U8(g.BobRising ? 1 : 0);
  out.U8(g.ShowLag ? 1 : 0);
  out.U8(static_cast<std::uint8_t>(g.BobPhase));
  out.Bytes(g.Board);
  out.Bytes(g.VanishTicks);
  for (int code = 1; code <= 5; ++code) out.U8(g.FlashOn[static_cast<std::size_t>(code)]);
  for (int code = 1; code <= 5; ++code) out.I32(g.FlashLevel[static_cast<std::size_t>(code)]);
  out.U32(randSeed);
  out.U64(states);
  out.U64(lastHeld);
  StateImage image{};
  for (std::size_t i = 0; i < image.size() && i < bytes.size(); ++i) image[i] = bytes[i];
  return image;
}

std::uint64_t Digest(const StateImage& image) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const std::uint8_t byte : image) {
    hash ^= byte;
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

}  // namespace kirruvat::replay
