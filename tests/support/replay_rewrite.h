// A replay file written again record by record through the game's own
// writer, with a hook before each frame call (a test changes what one
// call recorded, or adds key commands before it) and one for the end
// record's claims, and gets a file that reads like any other.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "replay/reader.h"
#include "replay/writer.h"

namespace kirruvat::testing {

using BeforeFrame = std::function<void(replay::ReplayWriter& writer, replay::Record& frame, std::uint32_t index)>;
using ChangeEnd = std::function<void(replay::EndRecord& end)>;

inline std::vector<std::uint8_t> RewriteReplay(std::span<const std::uint8_t> file, const BeforeFrame& beforeFrame,
                                               const ChangeEnd& changeEnd = {}) {
  replay::Replay r;
  std::string error;
  EXPECT_EQ(replay::ReadReplay(file, r, error), replay::ReadStatus::Ok) << error;
  replay::ReplayWriter writer;
  writer.Begin(r.Head, r.Start);
  replay::RecordCursor cursor(r.Stream);
  std::uint32_t frame = 0;
  for (replay::Record record = cursor.Next(); record.Type != replay::Record::Kind::End; record = cursor.Next()) {
    if (record.Type == replay::Record::Kind::Frame) {
      beforeFrame(writer, record, frame++);
      writer.Frame(record.LagCount);
      for (std::uint32_t i = 0; i < record.PollCount; ++i) writer.Poll(record.Polls[i]);
    } else if (record.Type == replay::Record::Kind::Command) {
      writer.KeyCommand(record.Key);
    } else {
      for (std::uint32_t i = 0; i < record.Undrawn; ++i) writer.Undrawn();
    }
  }
  replay::EndRecord end = r.End;
  if (changeEnd) changeEnd(end);
  writer.Finish(end);
  return {writer.Bytes().begin(), writer.Bytes().end()};
}

}  // namespace kirruvat::testing
