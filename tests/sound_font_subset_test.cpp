// The soundfont subset the title tune is played from: the synthesiser
// sounds sample for sample as with the whole soundfont, and a file whose
// tables make no sense yields no subset (the whole file is loaded and
// judged by the synthesiser instead).
#include "platform/sdl/sound_font_subset.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/sdl/fluid_library.h"
#include "platform/sdl/sdl_music.h"
#include "support/files.h"

namespace kirruvat {
namespace {

namespace sdl = platform::sdl;

const std::string TunePath = std::string(KIRRUVAT_SOURCE_DIR) + "/assets/tune/4thmix.MID";
const std::string SoundFont = sdl::SdlMusic::SoundFonts[0];

// Reads the whole file in binary mode. A file that can't be opened gives an empty vector rather
// than an error, so callers see the failure only through later checks.
std::vector<std::uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `seconds` of the tune through a synthesiser set up as the game's, its
// soundfont loaded as `load` does it.
std::vector<std::int16_t> Render(
    const std::vector<std::uint8_t>& tune, int seconds,
    const std::function<int(const sdl::FluidLibrary&, fluid_settings_t*, fluid_synth_t*)>& load) {
  // The settings are filled in before new_fluid_synth, which reads them as it builds the
  // synthesiser. Both renders share this setup, so only the way the soundfont is loaded can make
  // them differ.
  const sdl::FluidLibrary& fluid = sdl::Fluid();
  fluid_settings_t* settings = fluid.new_fluid_settings();
  fluid.fluid_settings_setnum(settings, "synth.sample-rate", 44100.0);
  fluid.fluid_settings_setnum(settings, "synth.gain", 0.5);
  fluid.fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
  fluid.fluid_settings_setint(settings, "synth.polyphony", 64);
  fluid.fluid_settings_setint(settings, "synth.chorus.active", 0);
  // The player's clock follows the samples rendered, not wall time. Without this, notes would fall
  // on different samples from run to run and the two renders could not be compared exactly.
  fluid.fluid_settings_setstr(settings, "player.timing-source", "sample");
  fluid_synth_t* synth = fluid.new_fluid_synth(settings);
  std::vector<std::int16_t> out;
  const int font = load(fluid, settings, synth);
  // When loading fails the result stays empty, which the caller tells from a real render by size.
  if (font != FLUID_FAILED) {
    // With dynamic loading, samples come in as presets are selected. Pinning loads those of the
    // tune's presets before playing starts and keeps them loaded.
    for (const auto& [preset, keys] : sdl::TuneKeys(tune)) {
      fluid.fluid_synth_pin_preset(synth, font, preset.first, preset.second);
    }
    fluid_player_t* player = fluid.new_fluid_player(synth);
    fluid.fluid_player_add_mem(player, tune.data(), tune.size());
    fluid.fluid_player_play(player);
    constexpr std::size_t Block = 1024;  // frames of two samples
    // Rounded up to whole blocks: 42 seconds are 1852200 frames, 1808 full blocks and a bit, so
    // 1809 blocks or 3704832 samples are rendered.
    out.resize((static_cast<std::size_t>(seconds) * 44100 / Block + 1) * Block * 2);
    for (std::size_t at = 0; at < out.size(); at += 2 * Block) {
      // Left and right go to the same buffer at offsets 0 and 1 with a stride of 2, which
      // interleaves them.
      fluid.fluid_synth_write_s16(synth, Block, out.data() + at, 0, 2, out.data() + at, 1, 2);
    }
    // Torn down in reverse order of creation, as the player uses the synth and the synth uses the
    // settings.
    fluid.delete_fluid_player(player);
  }
  fluid.delete_fluid_synth(synth);
  fluid.delete_fluid_settings(settings);
  return out;
}

TEST(SoundFontSubset, PlaysTheTuneSampleForSampleAsTheWholeSoundFont) {
  const std::vector<std::uint8_t> tune = Bytes(TunePath);
  const sdl::PresetKeys wanted = sdl::TuneKeys(tune);
  std::shared_ptr<const sdl::SoundFontSubset> subset = sdl::SoundFontSubset::Make(SoundFont, wanted);
  ASSERT_NE(subset, nullptr);
  // Only presets that were asked for, and far from all of the set's.
  for (const auto& preset : subset->Presets()) EXPECT_TRUE(wanted.contains(preset));
  EXPECT_GE(subset->Presets().size(), 4U);
  EXPECT_LT(subset->Presets().size(), 20U);
  EXPECT_LT(subset->Size(), std::filesystem::file_size(SoundFont));

  const std::vector<std::int16_t> whole =
      Render(tune, 42, [](const sdl::FluidLibrary& fluid, fluid_settings_t*, fluid_synth_t* synth) {
        return fluid.fluid_synth_sfload(synth, SoundFont.c_str(), 1);
      });
  const std::string name = sdl::ShareSubset(subset);
  const std::vector<std::int16_t> part =
      Render(tune, 42, [&](const sdl::FluidLibrary& fluid, fluid_settings_t* settings, fluid_synth_t* synth) {
        // The loader has to be in place before fluid_synth_sfload, which asks the registered
        // loaders to open the name.
        fluid.fluid_synth_add_sfloader(synth, sdl::NewSubsetLoader(fluid, settings));
        return fluid.fluid_synth_sfload(synth, name.c_str(), 1);
      });
  // The name is given up only after Render has returned, when the synth that loaded from it is
  // gone.
  sdl::ForgetSubset(name);
  ASSERT_EQ(whole.size(), part.size());
  ASSERT_FALSE(whole.empty());
  std::size_t loud = 0;
  // Two silent renders would also be equal, so more than a tenth of the samples must lie beyond
  // 1000 either way.
  for (const std::int16_t s : whole) loud += (s > 1000 || s < -1000) ? 1 : 0;
  EXPECT_GT(loud, whole.size() / 10) << "the tune should sound";
  EXPECT_TRUE(whole == part) << "the subset must sound exactly as the whole soundfont";
}

// Offsets into the Debian soundfont's tables, found by walking its chunks.
struct Chunk {
  std::size_t At = 0, Size = 0;  // of the chunk's data
};
// Returns the first chunk with this id, or {0, 0} when there is none.
Chunk Find(const std::vector<std::uint8_t>& file, const char* id) {
  const auto u32 = [&](std::size_t i) {
    return std::size_t{file[i]} | (std::size_t{file[i + 1]} << 8) | (std::size_t{file[i + 2]} << 16) |
           (std::size_t{file[i + 3]} << 24);
  };
  // Starts behind the 12 bytes of RIFF id, size and form type.
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::size_t size = u32(at + 4);
    if (std::memcmp(&file[at], "LIST", 4) == 0) {
      at += 12;  // into the list's chunks
      continue;
    }
    if (std::memcmp(&file[at], id, 4) == 0) return {at + 8, size};
    // Chunks are padded to even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size % 2);
  }
  return {};
}

// Where the header of preset (0, 0) lies in the file.
std::size_t PianoHeader(const std::vector<std::uint8_t>& file) {
  const Chunk phdr = Find(file, "phdr");
  // Preset headers are 38 bytes each, with the preset number at byte 20 and the bank at 22, both
  // 16-bit.
  for (std::size_t at = phdr.At; at + 38 <= phdr.At + phdr.Size; at += 38) {
    if (file[at + 20] == 0 && file[at + 21] == 0 && file[at + 22] == 0 && file[at + 23] == 0) return at;
  }
  // Offset 0 holds the RIFF id, so it can stand for "not found".
  return 0;
}

TEST(SoundFontSubset, TablesThatMakeNoSenseYieldNoSubset) {
  const std::vector<std::uint8_t> original = Bytes(SoundFont);
  ASSERT_NE(PianoHeader(original), 0U);
  const sdl::PresetKeys wanted = {
      {{0, 0}, sdl::Keys().set()}, {{0, 12}, sdl::Keys().set()}, {{128, 0}, sdl::Keys().set()}};
  struct Case {
    const char* Name;
    std::function<void(std::vector<std::uint8_t>&)> Spoil;
  };
  // Stores the value low byte first, as the file does: 60000 becomes 0x60, 0xEA.
  const auto put16 = [](std::vector<std::uint8_t>& f, std::size_t at, unsigned value) {
    f[at] = static_cast<std::uint8_t>(value);
    f[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  const Case cases[] = {
      {"not a RIFF file", [](auto& f) { f[0] = 'X'; }},
      {"not a soundfont", [](auto& f) { f[8] = 'X'; }},
      {"cut inside the sample data", [](auto& f) { f.resize(f.size() / 2); }},
      {"no preset tables", [](auto& f) { f.resize(Find(f, "phdr").At - 20); }},
      {"a preset's first zone past the zone table", [&](auto& f) { put16(f, PianoHeader(f) + 24, 60000); }},
      {"a zone's first generator past the generator table",
       [&](auto& f) {
         // Bytes 24 and 25 of the header give the preset's first zone. Zone records are 4 bytes
         // and open with the generator index, so zone 3 is spoilt at offset 12 of the table.
         const std::size_t bag = f[PianoHeader(f) + 24] | (f[PianoHeader(f) + 25] << 8);
         put16(f, Find(f, "pbag").At + 4 * bag, 60000);
       }},
      {"an instrument number past the instrument table",
       [&](auto& f) {
         // Generator 41 names the instrument. It is overwritten throughout the table, so the
         // wanted presets are hit wherever their zones lie.
         const Chunk pgen = Find(f, "pgen");
         for (std::size_t g = pgen.At; g + 4 <= pgen.At + pgen.Size; g += 4) {
           if (f[g] == 41 && f[g + 1] == 0) put16(f, g + 2, 60000);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case spoils a fresh copy, so the faults don't add up.
    std::vector<std::uint8_t> spoilt = original;
    c.Spoil(spoilt);
    testing::TempDir dir;
    const std::filesystem::path file = dir.Path() / "spoilt.sf2";
    // The temporary stream is closed at the end of the statement, so the file is fully written
    // before Make reads it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(spoilt.data()), static_cast<std::streamsize>(spoilt.size()));
    EXPECT_EQ(sdl::SoundFontSubset::Make(file.string(), wanted), nullptr);
  }
  testing::TempDir dir;
  EXPECT_EQ(sdl::SoundFontSubset::Make((dir.Path() / "missing.sf2").string(), wanted), nullptr);
}

}  // namespace
}  // namespace kirruvat
