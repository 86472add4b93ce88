// Builds a replay file in memory as the round goes: the start, then one
// record per frame call and command, then the end. The buffer keeps its
// capacity from round to round, so recording allocates nothing per frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "replay/format.h"

namespace kirruvat::replay {

class ReplayWriter {
 public:
  // Room for about an hour of play before the buffer would have to grow.
  explicit ReplayWriter(std::size_t capacity = std::size_t{512} << 10);

  void Begin(const Header& header, const StartState& start);
  // A frame call with its LagCount; its polls follow until the next record.
  void Frame(std::int32_t LagCount);
  void Poll(std::uint64_t held);
  void KeyCommand(Command command);
  void Undrawn();
  // Closes the stream with the end record; the file is then Bytes().
  void Finish(EndRecord end);

  [[nodiscard]] bool Open() const { return IsOpen; }
  [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return Out; }
  [[nodiscard]] std::uint32_t Frames() const { return FrameCount; }
  [[nodiscard]] std::uint32_t UndrawnCount() const { return UndrawnTotal; }
  [[nodiscard]] std::uint64_t LagSum() const { return LagTotal; }

 private:
  void CloseFrame();
  void CloseUndrawn();

  std::vector<std::uint8_t> Out;
  bool IsOpen = false;
  bool FrameOpen = false;
  std::int32_t FrameLag = 0;
  std::uint32_t PollCount = 0;
  std::array<std::uint64_t, MaxPollsPerFrame> Polls{};
  std::uint32_t UndrawnRun = 0;
  std::uint32_t FrameCount = 0;
  std::uint32_t UndrawnTotal = 0;
  std::uint64_t LagTotal = 0;
};

}  // namespace kirruvat::replay
