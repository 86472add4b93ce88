// The title tune's file: read only when it is a regular file of a sane
// size, and handed on only when it is a whole Standard MIDI File, since
// the synthesiser takes anything and then plays silence (or runs out of
// memory on a huge file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kirruvat::media {

// Far above any title tune (ours is 15 KB), far below what would strain
// the machine once the synthesiser has parsed it into events.
inline constexpr std::size_t MaxTuneBytes = std::size_t{4} << 20;

// What is wrong with `file` as a Standard MIDI File, in words for the
// error box; nothing when it is whole: an "MThd" header chunk of at least
// six bytes with format 0, 1 or 2, at least one track (exactly one for
// format 0) and a usable time division; then as many "MTrk" chunks as the
// header names (chunks of other kinds are skipped), every chunk inside
// the file, and every track a sequence of well-formed events whose last
// is the end-of-track event. Bytes after the last track are ignored.
[[nodiscard]] std::optional<std::string> StandardMidiFileProblem(std::span<const std::uint8_t> file);

// Reads and checks the tune at `path`; throws platform::MusicError with a
// message naming what is wrong: missing, not a regular file (a pipe or a
// device is never waited on or read), larger than MaxTuneBytes, unreadable,
// or not a Standard MIDI File.
[[nodiscard]] std::vector<std::uint8_t> ReadTuneFile(const std::string& path);

}  // namespace kirruvat::media
