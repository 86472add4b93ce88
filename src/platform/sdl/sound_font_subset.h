// A soundfont seen with only the presets one tune can play. FluidSynth
// keeps every zone of every preset it loads, about two kilobytes each
// whatever the zone plays: a whole General MIDI set costs megabytes of
// memory and milliseconds of parsing for the handful of instruments a
// title tune uses. The subset is the file with smaller preset and
// instrument tables put in place of its own; everything else, the sample
// data above all, is read from the file itself where it lies, so a
// synthesiser that loads it sounds exactly as with the whole file.
#pragma once

#include <fluidsynth/types.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kirruvat::platform::sdl {

struct FluidLibrary;

// A set of MIDI keys, and the keys each of some presets, by (bank,
// program) with bank 128 the drum kits, is asked to play.
using Keys = std::bitset<128>;
using PresetKeys = std::map<std::pair<int, int>, Keys>;

// The instruments a tune plays, each with the keys the tune plays on it:
// every program change of every track, in the bank its channel has
// selected (channel 10 plays drum kits), plus the presets a reset puts on
// the channels (which sound no key unless a note comes before the tune's
// own program change). A malformed file yields what was found before the
// fault.
PresetKeys TuneKeys(const std::vector<std::uint8_t>& tune);

class SoundFontSubset {
 public:
  // The presets of `wanted` that `path` holds, with those FluidSynth
  // falls back on for the ones it lacks (a melodic program in bank 0, then
  // bank 0's first preset; the first drum kit), so that a synthesiser
  // picks what it would pick from the whole file. Of their zones, and of
  // their instruments' zones, only those stay that sound for a key the
  // preset is asked to play; every sample header stays (so that
  // instruments keep their sample numbers), and only the samples of the
  // zones kept are ever read. Null
  // when the file cannot be read or is not a soundfont whose tables make
  // sense: the caller loads the whole file, and the synthesiser's own
  // checks say what is wrong with it.
  static std::unique_ptr<SoundFontSubset> Make(const std::string& path, const PresetKeys& wanted);
  ~SoundFontSubset();
  SoundFontSubset(const SoundFontSubset&) = delete;
  SoundFontSubset& operator=(const SoundFontSubset&) = delete;

  // The length of the subset file.
  [[nodiscard]] std::uint64_t Size() const { return Total; }
  // Copies `count` bytes from `offset` of the subset file; false when that
  // is beyond its end or the file can no longer be read. Safe from any
  // thread.
  bool Read(std::uint64_t offset, void* buffer, std::size_t count) const;
  // The presets kept, as (bank, program).
  [[nodiscard]] const std::set<std::pair<int, int>>& Presets() const { return Kept; }

 private:
  SoundFontSubset() = default;

  // A stretch of the subset file: bytes of the file from `FileOffset`, or
  // of the new tables from `TablesOffset`.
  struct Piece {
    std::uint64_t At = 0, Length = 0;
    bool FromTables = false;
    std::uint64_t FileOffset = 0, TablesOffset = 0;
  };

  int File = -1;
  std::vector<std::uint8_t> Tables;  // the file's header and its new preset tables
  std::vector<Piece> Pieces;
  std::uint64_t Total = 0;
  std::set<std::pair<int, int>> Kept;
};

// A FluidSynth soundfont loader that opens the subsets shared below by
// their names, and nothing else (the synthesiser's own loaders take every
// other name); the synthesiser it is added to owns it. Null when FluidSynth
// refuses it.
fluid_sfloader_t* NewSubsetLoader(const FluidLibrary& fluid, fluid_settings_t* settings);
// Makes `subset` known to every subset loader under a new name, which it
// returns, until ForgetSubset: a synthesiser reads samples of a subset it
// loaded for as long as it runs.
std::string ShareSubset(std::shared_ptr<const SoundFontSubset> subset);
void ForgetSubset(const std::string& name);

}  // namespace kirruvat::platform::sdl
