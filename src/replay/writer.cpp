/*
 * Turns the calls of a round into a byte stream, holding back what is not yet complete. A frame
 * waits in memory because its tag byte carries the number of polls that follow it, and undrawn
 * calls are counted into one run. Every new record first closes what is pending, which keeps the
 * stream in call order. Records count only between Begin and Finish; outside them they are
 * ignored.
 */
#include "replay/writer.h"

#include <algorithm>
#include <string_view>

#include "replay/bytes.h"

namespace kirruvat::replay {

namespace {

// The length goes into one byte, so the limit must not exceed 255. With limit 4, "abcé" (5 bytes)
// would be cut inside the é; size steps back to 3 and "abc" is written.
void ShortText(ByteWriter& out, std::string_view text, std::size_t limit) {
  std::size_t size = std::min(text.size(), limit);
  // Cut at a character boundary: the reader takes only whole UTF-8.
  while (size > 0 && size < text.size() && (static_cast<unsigned char>(text[size]) & 0xC0U) == 0x80U) --size;
  out.U8(static_cast<std::uint8_t>(size));
  for (std::size_t i = 0; i < size; ++i) out.U8(static_cast<std::uint8_t>(text[i]));
}

}  // namespace

ReplayWriter::ReplayWriter(std::size_t capacity) { Out.reserve(capacity); }

void ReplayWriter::Begin(const Header& header, const StartState& start) {
  Out.clear();
  IsOpen = true;
  FrameOpen = false;
  PollCount = 0;
  UndrawnRun = 0;
  FrameCount = 0;
  UndrawnTotal = 0;
  LagTotal = 0;
  ByteWriter out(Out);
  out.Bytes(Magic);
  out.U16(FormatVersion);
  out.U16(RulesVersion);
  ShortText(out, header.PlayerName, MaxNameBytes);
  out.U16(header.Year);
  for (const std::uint8_t v : {header.Month, header.Day, header.Hour, header.Minute, header.Second}) out.U8(v);
  ShortText(out, header.ProgramVersion, MaxVersionBytes);
  out.U8(start.SoundPresent ? 1 : 0);
  out.Bytes(ImageOf(start.Game, start.RandSeed, start.States, start.LastHeld));
}

void ReplayWriter::CloseFrame() {
  if (!FrameOpen) return;
  FrameOpen = false;
  ByteWriter out(Out);
  // Tag and count share this byte, so MaxPollsPerFrame must fit in the bits TagFrame leaves clear.
  out.U8(static_cast<std::uint8_t>(TagFrame | PollCount));
  out.Var(static_cast<std::uint32_t>(FrameLag));
  for (std::uint32_t i = 0; i < PollCount; ++i) out.Var(Polls[i]);
  PollCount = 0;
}

void ReplayWriter::CloseUndrawn() {
  if (UndrawnRun == 0) return;
  ByteWriter out(Out);
  out.U8(TagUndrawn);
  out.Var(UndrawnRun);
  UndrawnRun = 0;
}

void ReplayWriter::Frame(std::int32_t LagCount) {
  if (!IsOpen) return;
  CloseFrame();
  CloseUndrawn();
  FrameOpen = true;
  // A negative lag would turn into a huge unsigned number when written: -1 as 4294967295.
  FrameLag = std::max(LagCount, 0);
  ++FrameCount;
  LagTotal += static_cast<std::uint64_t>(FrameLag);
}

void ReplayWriter::Poll(std::uint64_t held) {
  // A frame polls once at a grid point and once on the game-over screen;
  // more would be a fault of the game, and a reader refuses it.
  if (!FrameOpen || PollCount >= MaxPollsPerFrame) return;
  Polls[PollCount++] = held & HeldMask;
}

void ReplayWriter::KeyCommand(Command command) {
  if (!IsOpen) return;
  CloseFrame();
  CloseUndrawn();
  Out.push_back(static_cast<std::uint8_t>(command));
}

void ReplayWriter::Undrawn() {
  if (!IsOpen) return;
  CloseFrame();
  // The run restarts with each record written, the total only with Begin. Both stop at their
  // maximum; a run wrapped to 0 would be dropped by CloseUndrawn.
  if (UndrawnRun < UINT32_MAX) ++UndrawnRun;
  if (UndrawnTotal < UINT32_MAX) ++UndrawnTotal;
}

void ReplayWriter::Finish(EndRecord end) {
  if (!IsOpen) return;
  CloseFrame();
  CloseUndrawn();
  IsOpen = false;
  ByteWriter out(Out);
  out.U8(TagEnd);
  // The writer's own counts replace whatever the caller put in these three fields.
  end.Frames = FrameCount;
  end.Undrawn = UndrawnTotal;
  end.LagSum = LagTotal;
  out.U8(static_cast<std::uint8_t>(end.Reason));
  out.U8(end.Finished ? 1 : 0);
  out.I32(end.Score);
  out.U32(end.Frames);
  out.U32(end.Undrawn);
  out.U64(end.LagSum);
  out.U64(end.Digest);
}

}  // namespace kirruvat::replay
