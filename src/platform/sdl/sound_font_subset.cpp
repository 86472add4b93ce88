#include "platform/sdl/sound_font_subset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "platform/sdl/fluid_library.h"

namespace kirruvat::platform::sdl {

namespace {

// Record sizes of the preset tables, and the generator that names a
// preset zone's instrument.
constexpr std::size_t PresetSize = 38, InstrumentSize = 22, BagSize = 4, ModulatorSize = 10, GeneratorSize = 4;
constexpr std::uint16_t InstrumentGenerator = 41, KeyRangeGenerator = 43, SampleGenerator = 53;

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
void PutU16(std::uint8_t* p, std::size_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}
void PutU32(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t count) {
  auto* to = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const ::ssize_t n = ::pread(fd, to, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// One table of fixed-size records; its last record is the terminal one.
struct Records {
  std::span<const std::uint8_t> Bytes;
  std::size_t Size = 0;
  [[nodiscard]] std::size_t Count() const { return Bytes.size() / Size; }
  [[nodiscard]] const std::uint8_t* At(std::size_t i) const { return Bytes.data() + i * Size; }
  [[nodiscard]] bool Valid() const { return Size > 0 && !Bytes.empty() && Bytes.size() % Size == 0; }
};

// The zones of one level (presets or instruments): headers, bags,
// modulators and generators.
struct Level {
  Records Headers, Bags, Modulators, Generators;
  std::size_t BagField = 0;  // where a header holds its first bag

  [[nodiscard]] bool Valid() const {
    return Headers.Valid() && Bags.Valid() && Modulators.Valid() && Generators.Valid();
  }
  [[nodiscard]] std::size_t FirstBag(std::size_t header) const { return U16(Headers.At(header) + BagField); }
  // Whether header `i`'s bags, and their generators and modulators, all
  // lie inside the tables and in order.
  [[nodiscard]] bool Ordered(std::size_t i) const {
    const std::size_t b0 = FirstBag(i), b1 = FirstBag(i + 1);
    if (b0 > b1 || b1 >= Bags.Count()) return false;
    for (std::size_t b = b0; b < b1; ++b) {
      const std::uint8_t* bag = Bags.At(b);
      const std::uint8_t* next = Bags.At(b + 1);
      if (U16(bag) > U16(next) || U16(next) >= Generators.Count()) return false;
      if (U16(bag + 2) > U16(next + 2) || U16(next + 2) >= Modulators.Count()) return false;
    }
    return true;
  }
  // The value of zone `bag`'s generator `kind`, if it has one.
  [[nodiscard]] std::optional<std::uint16_t> Generator(std::size_t bag, std::uint16_t kind) const {
    for (std::size_t g = U16(Bags.At(bag)); g < U16(Bags.At(bag + 1)); ++g) {
      if (U16(Generators.At(g)) == kind) return U16(Generators.At(g) + 2);
    }
    return std::nullopt;
  }
  // The keys zone `bag` sounds for: its key range, or every key.
  [[nodiscard]] Keys KeysOf(std::size_t bag) const {
    const std::optional<std::uint16_t> range = Generator(bag, KeyRangeGenerator);
    Keys keys;
    const int low = range ? (*range & 0xFF) : 0, high = range ? (*range >> 8) : 127;
    for (int key = low; key <= std::min(high, 127); ++key) keys.set(static_cast<std::size_t>(key));
    return keys;
  }
};

// New tables of one level holding the headers `kept` (in file order) with
// the zones `keep` approves, and generator `renumbered` (if any) given new
// numbers by `numbers`.
struct LevelWriter {
  std::vector<std::uint8_t> Headers, Bags, Modulators, Generators;

  void Write(const Level& level, const std::vector<std::size_t>& kept,
             const std::function<bool(std::size_t header, std::size_t bag)>& keep, std::uint16_t renumbered,
             const std::map<std::uint16_t, std::size_t>& numbers) {
    const auto append = [](std::vector<std::uint8_t>& to, const std::uint8_t* record, std::size_t size) {
      to.insert(to.end(), record, record + size);
    };
    std::size_t bags = 0, generators = 0, modulators = 0;
    for (const std::size_t i : kept) {
      append(Headers, level.Headers.At(i), level.Headers.Size);
      PutU16(&Headers[Headers.size() - level.Headers.Size + level.BagField], bags);
      for (std::size_t b = level.FirstBag(i); b < level.FirstBag(i + 1); ++b) {
        if (!keep(i, b)) continue;
        ++bags;
        const std::uint8_t* bag = level.Bags.At(b);
        const std::uint8_t* next = level.Bags.At(b + 1);
        std::array<std::uint8_t, BagSize> record{};
        PutU16(record.data(), generators);
        PutU16(record.data() + 2, modulators);
        append(Bags, record.data(), BagSize);
        for (std::size_t g = U16(bag); g < U16(next); ++g, ++generators) {
          append(Generators, level.Generators.At(g), GeneratorSize);
          std::uint8_t* generator = &Generators[Generators.size() - GeneratorSize];
          if (U16(generator) == renumbered) PutU16(generator + 2, numbers.at(U16(generator + 2)));
        }
        for (std::size_t m = U16(bag + 2); m < U16(next + 2); ++m, ++modulators) {
          append(Modulators, level.Modulators.At(m), ModulatorSize);
        }
      }
    }
    // The terminal records, pointing past the last of each table.
    append(Headers, level.Headers.At(level.Headers.Count() - 1), level.Headers.Size);
    PutU16(&Headers[Headers.size() - level.Headers.Size + level.BagField], bags);
    std::array<std::uint8_t, BagSize> end{};
    PutU16(end.data(), generators);
    PutU16(end.data() + 2, modulators);
    append(Bags, end.data(), BagSize);
    append(Modulators, level.Modulators.At(level.Modulators.Count() - 1), ModulatorSize);
    append(Generators, level.Generators.At(level.Generators.Count() - 1), GeneratorSize);
  }
};

void AppendChunk(std::vector<std::uint8_t>& out, std::string_view id, std::span<const std::uint8_t> data) {
  out.insert(out.end(), id.begin(), id.end());
  PutU32(out, data.size());
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) out.push_back(0);
}

// The preset tables holding only `wanted`'s presets, and of those only
// the zones that sound for the keys they are asked to play; empty when the
// tables make no sense. `kept` receives the presets kept.
std::vector<std::uint8_t> SubsetTables(std::span<const std::uint8_t> pdta, const PresetKeys& wanted,
                                       std::set<std::pair<int, int>>& kept) {
  std::map<std::string_view, std::span<const std::uint8_t>> chunks;
  for (std::size_t at = 4; at + 8 <= pdta.size();) {
    const std::uint32_t size = U32(pdta.data() + at + 4);
    if (size > pdta.size() - at - 8) return {};
    chunks[std::string_view(reinterpret_cast<const char*>(pdta.data() + at), 4)] = pdta.subspan(at + 8, size);
    at += 8 + size + (size % 2);
  }
  const auto table = [&](std::string_view id, std::size_t size) { return Records{chunks[id], size}; };
  Level presets{table("phdr", PresetSize), table("pbag", BagSize), table("pmod", ModulatorSize),
                table("pgen", GeneratorSize), 24};
  Level instruments{table("inst", InstrumentSize), table("ibag", BagSize), table("imod", ModulatorSize),
                    table("igen", GeneratorSize), 20};
  const std::span<const std::uint8_t> samples = chunks["shdr"];
  if (!presets.Valid() || !instruments.Valid() || samples.empty()) return {};

  // The presets of the file by (bank, program), and which of them plays
  // each wanted one: itself, or the one FluidSynth falls back on (a
  // melodic program in bank 0, then bank 0's first preset; the first drum
  // kit). Every wanted preset the file has is kept, sounding or not.
  std::map<std::pair<int, int>, std::vector<std::size_t>> headers;
  for (std::size_t i = 0; i + 1 < presets.Headers.Count(); ++i) {
    const std::uint8_t* header = presets.Headers.At(i);
    headers[{U16(header + 22), U16(header + 20)}].push_back(i);
  }
  PresetKeys played;
  for (const auto& [preset, keys] : wanted) {
    const auto [bank, program] = preset;
    const std::vector<std::pair<int, int>> choices =
        bank == 128 ? std::vector<std::pair<int, int>>{preset, {128, 0}}
                    : std::vector<std::pair<int, int>>{preset, {0, program}, {0, 0}};
    if (headers.contains(preset)) played[preset];
    for (const std::pair<int, int>& choice : choices) {
      if (!headers.contains(choice)) continue;
      played[choice] |= keys;
      break;
    }
  }

  std::vector<std::size_t> keptPresets;
  std::map<std::size_t, Keys> presetKeys;
  std::map<std::uint16_t, Keys> instrumentKeys;
  for (const auto& [preset, keys] : played) {
    kept.insert(preset);
    for (const std::size_t i : headers[preset]) {
      if (!presets.Ordered(i)) return {};
      keptPresets.push_back(i);
      presetKeys[i] = keys;
      for (std::size_t b = presets.FirstBag(i); b < presets.FirstBag(i + 1); ++b) {
        const std::optional<std::uint16_t> instrument = presets.Generator(b, InstrumentGenerator);
        if (instrument) instrumentKeys[*instrument] |= keys & presets.KeysOf(b);
      }
    }
  }
  std::sort(keptPresets.begin(), keptPresets.end());
  // A zone that names no instrument (or sample) is a global zone and stays;
  // one that names some stays if any key it is asked for lies in its range.
  const auto keepPresetZone = [&](std::size_t header, std::size_t bag) {
    return !presets.Generator(bag, InstrumentGenerator) || (presetKeys[header] & presets.KeysOf(bag)).any();
  };
  std::map<std::uint16_t, std::size_t> instrumentNumbers;
  for (const auto& [instrument, keys] : instrumentKeys) {
    if (keys.any()) instrumentNumbers[instrument] = 0;
  }
  std::vector<std::size_t> keptInstruments;
  for (auto& [instrument, number] : instrumentNumbers) {
    if (std::size_t{instrument} + 1 >= instruments.Headers.Count() || !instruments.Ordered(instrument)) return {};
    number = keptInstruments.size();
    keptInstruments.push_back(instrument);
  }
  const auto keepInstrumentZone = [&](std::size_t header, std::size_t bag) {
    return !instruments.Generator(bag, SampleGenerator) ||
           (instrumentKeys[static_cast<std::uint16_t>(header)] & instruments.KeysOf(bag)).any();
  };

  LevelWriter presetTables, instrumentTables;
  presetTables.Write(presets, keptPresets, keepPresetZone, InstrumentGenerator, instrumentNumbers);
  // Instrument zones name samples, whose headers all stay: nothing to renumber.
  instrumentTables.Write(instruments, keptInstruments, keepInstrumentZone, 0xFFFF, {});
  std::vector<std::uint8_t> list = {'p', 'd', 't', 'a'};
  AppendChunk(list, "phdr", presetTables.Headers);
  AppendChunk(list, "pbag", presetTables.Bags);
  AppendChunk(list, "pmod", presetTables.Modulators);
  AppendChunk(list, "pgen", presetTables.Generators);
  AppendChunk(list, "inst", instrumentTables.Headers);
  AppendChunk(list, "ibag", instrumentTables.Bags);
  AppendChunk(list, "imod", instrumentTables.Modulators);
  AppendChunk(list, "igen", instrumentTables.Generators);
  AppendChunk(list, "shdr", samples);
  std::vector<std::uint8_t> chunk;
  AppendChunk(chunk, "LIST", list);
  return chunk;
}

// FluidSynth opens a soundfont by its name, through the callbacks of the
// loader that takes it: a subset is known to them by a name of its own.
std::mutex SubsetsLock;
std::map<std::string, std::shared_ptr<const SoundFontSubset>> Subsets;

struct SubsetReader {
  std::shared_ptr<const SoundFontSubset> Font;
  std::uint64_t At = 0;
};

void* OpenSubset(const char* name) {
  const std::lock_guard<std::mutex> guard(SubsetsLock);
  const auto found = Subsets.find(name);
  return found != Subsets.end() ? new SubsetReader{found->second, 0} : nullptr;
}

int ReadSubset(void* buffer, fluid_long_long_t count, void* handle) {
  auto& reader = *static_cast<SubsetReader*>(handle);
  if (count < 0 || !reader.Font->Read(reader.At, buffer, static_cast<std::size_t>(count))) return FLUID_FAILED;
  reader.At += static_cast<std::uint64_t>(count);
  return FLUID_OK;
}

int SeekSubset(void* handle, fluid_long_long_t offset, int origin) {
  auto& reader = *static_cast<SubsetReader*>(handle);
  const auto size = static_cast<fluid_long_long_t>(reader.Font->Size());
  const fluid_long_long_t base = origin == SEEK_SET   ? 0
                                 : origin == SEEK_CUR ? static_cast<fluid_long_long_t>(reader.At)
                                                      : size;
  if (offset < -base || offset > size - base) return FLUID_FAILED;
  reader.At = static_cast<std::uint64_t>(base + offset);
  return FLUID_OK;
}

fluid_long_long_t TellSubset(void* handle) {
  return static_cast<fluid_long_long_t>(static_cast<SubsetReader*>(handle)->At);
}

int CloseSubset(void* handle) {
  delete static_cast<SubsetReader*>(handle);
  return FLUID_OK;
}

}  // namespace

std::unique_ptr<SoundFontSubset> SoundFontSubset::Make(const std::string& path, const PresetKeys& wanted) {
  std::unique_ptr<SoundFontSubset> subset(new SoundFontSubset);
  subset->File = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (subset->File < 0) return nullptr;
  struct stat st {};
  if (::fstat(subset->File, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  std::array<std::uint8_t, 12> header{};
  if (!ReadAt(subset->File, 0, header.data(), header.size()) || std::memcmp(header.data(), "RIFF", 4) != 0 ||
      std::memcmp(header.data() + 8, "sfbk", 4) != 0) {
    return nullptr;
  }
  const std::uint64_t end = std::min<std::uint64_t>(fileSize, 8 + std::uint64_t{U32(header.data() + 4)});

  subset->Tables.assign(header.begin(), header.end());
  std::vector<Piece>& pieces = subset->Pieces;
  pieces.push_back({0, header.size(), true, 0, 0});
  std::uint64_t at = header.size();
  bool tablesFound = false;
  for (std::uint64_t chunk = header.size(); chunk + 8 <= end;) {
    std::array<std::uint8_t, 12> head{};
    if (!ReadAt(subset->File, chunk, head.data(), head.size())) return nullptr;
    const std::uint32_t size = U32(head.data() + 4);
    const std::uint64_t length = 8 + std::uint64_t{size} + (size % 2);
    if (chunk + 8 + size > end) return nullptr;
    if (!tablesFound && std::memcmp(head.data(), "LIST", 4) == 0 && std::memcmp(head.data() + 8, "pdta", 4) == 0) {
      std::vector<std::uint8_t> pdta(size);
      if (!ReadAt(subset->File, chunk + 8, pdta.data(), pdta.size())) return nullptr;
      std::vector<std::uint8_t> tables = SubsetTables(pdta, wanted, subset->Kept);
      if (tables.empty()) return nullptr;
      pieces.push_back({at, tables.size(), true, 0, subset->Tables.size()});
      at += tables.size();
      subset->Tables.insert(subset->Tables.end(), tables.begin(), tables.end());
      tablesFound = true;
    } else {
      const std::uint64_t kept = std::min(length, end - chunk);
      pieces.push_back({at, kept, false, chunk, 0});
      at += kept;
    }
    chunk += length;
  }
  if (!tablesFound || at - 8 > UINT32_MAX) return nullptr;
  subset->Total = at;
  // The file's size field, for the subset's length.
  for (int i = 0; i < 4; ++i)
    subset->Tables[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((at - 8) >> (8 * i));
  return subset;
}

namespace {

// Calls `event(track, status, first, second)` for every channel event of
// every track, in the file's order; `second` is -1 for the events of one
// data byte. A malformed file yields the events before the fault.
void ForEachChannelEvent(const std::vector<std::uint8_t>& tune,
                         const std::function<void(std::size_t, int, int, int)>& event) {
  std::size_t at = 0;
  std::size_t tracks = 0;
  const auto word = [&](std::size_t i) {
    return (std::uint32_t{tune[i]} << 24) | (std::uint32_t{tune[i + 1]} << 16) | (std::uint32_t{tune[i + 2]} << 8) |
           tune[i + 3];
  };
  while (at + 8 <= tune.size()) {
    const bool track = std::memcmp(&tune[at], "MTrk", 4) == 0;
    const std::size_t end = std::min<std::size_t>(tune.size(), at + 8 + word(at + 4));
    std::size_t i = at + 8;
    at = end;
    if (!track) continue;
    const std::size_t number = tracks++;
    int status = 0;
    const auto quantity = [&] {
      std::size_t value = 0;
      while (i < end) {
        const std::uint8_t b = tune[i++];
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) break;
      }
      return value;
    };
    while (i < end) {
      quantity();  // the delta time
      if (i >= end) break;
      if (tune[i] & 0x80) status = tune[i++];
      if (status == 0xFF) {  // meta event: type, length, data
        ++i;
        i += quantity();
        status = 0;
      } else if (status == 0xF0 || status == 0xF7) {
        i += quantity();
        status = 0;
      } else if (status >= 0x80 && i < end) {
        const int kind = status & 0xF0;
        const int first = tune[i++];
        if (kind == 0xC0 || kind == 0xD0) {
          event(number, status, first, -1);
        } else if (i < end) {
          event(number, status, first, tune[i++]);
        }
      } else {
        break;
      }
    }
  }
}

// The preset a reset puts on a channel: the first drum kit on channel 10.
std::pair<int, int> ResetPreset(int channel) { return channel == 9 ? std::pair{128, 0} : std::pair{0, 0}; }

}  // namespace

PresetKeys TuneKeys(const std::vector<std::uint8_t>& tune) {
  // A channel driven from one track is followed event by event, in that
  // track's order: each note goes to the preset its channel holds then. A
  // channel that several tracks drive may hear their events in any
  // interleaving, so every preset it ever holds gets all its notes.
  std::array<std::set<std::size_t>, 16> drivers;
  ForEachChannelEvent(tune, [&](std::size_t track, int status, int, int) {
    drivers[static_cast<std::size_t>(status & 0x0F)].insert(track);
  });
  PresetKeys keys{{ResetPreset(0), {}}, {ResetPreset(9), {}}};
  std::array<int, 16> bank{};
  bank[9] = 128;
  std::array<std::pair<int, int>, 16> holds{};
  std::array<std::set<std::pair<int, int>>, 16> held;
  std::array<Keys, 16> notes;
  for (int channel = 0; channel < 16; ++channel) {
    holds[static_cast<std::size_t>(channel)] = ResetPreset(channel);
    held[static_cast<std::size_t>(channel)].insert(ResetPreset(channel));
  }
  ForEachChannelEvent(tune, [&](std::size_t, int status, int first, int second) {
    const int kind = status & 0xF0;
    const auto channel = static_cast<std::size_t>(status & 0x0F);
    if (kind == 0xC0) {
      holds[channel] = {bank[channel], first};
      held[channel].insert(holds[channel]);
      keys[holds[channel]];
    } else if (kind == 0xB0 && first == 0 && channel != 9) {
      bank[channel] = second;
    } else if (kind == 0x90 && second > 0) {
      notes[channel].set(static_cast<std::size_t>(first));
      if (drivers[channel].size() == 1) keys[holds[channel]].set(static_cast<std::size_t>(first));
    }
  });
  for (std::size_t channel = 0; channel < 16; ++channel) {
    if (drivers[channel].size() <= 1) continue;
    for (const auto& preset : held[channel]) keys[preset] |= notes[channel];
  }
  return keys;
}

SoundFontSubset::~SoundFontSubset() {
  if (File >= 0) ::close(File);
}

bool SoundFontSubset::Read(std::uint64_t offset, void* buffer, std::size_t count) const {
  if (offset > Total || count > Total - offset) return false;
  auto* to = static_cast<std::uint8_t*>(buffer);
  // The piece holding `offset`; each next piece starts where one ends.
  auto piece =
      std::upper_bound(Pieces.begin(), Pieces.end(), offset, [](std::uint64_t o, const Piece& p) { return o < p.At; }) -
      1;
  for (; count > 0; ++piece) {
    const std::uint64_t into = offset - piece->At;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, piece->Length - into));
    if (piece->FromTables) {
      std::memcpy(to, Tables.data() + piece->TablesOffset + into, n);
    } else if (!ReadAt(File, piece->FileOffset + into, to, n)) {
      return false;
    }
    to += n;
    offset += n;
    count -= n;
  }
  return true;
}

fluid_sfloader_t* NewSubsetLoader(const FluidLibrary& fluid, fluid_settings_t* settings) {
  fluid_sfloader_t* loader = fluid.new_fluid_defsfloader(settings);
  if (loader == nullptr) return nullptr;
  if (fluid.fluid_sfloader_set_callbacks(loader, OpenSubset, ReadSubset, SeekSubset, TellSubset, CloseSubset) !=
      FLUID_OK) {
    fluid.delete_fluid_sfloader(loader);
    return nullptr;
  }
  return loader;
}

std::string ShareSubset(std::shared_ptr<const SoundFontSubset> subset) {
  static std::atomic<unsigned> shared{0};
  std::string name = "soundfont subset " + std::to_string(++shared);
  const std::lock_guard<std::mutex> guard(SubsetsLock);
  Subsets[name] = std::move(subset);
  return name;
}

void ForgetSubset(const std::string& name) {
  const std::lock_guard<std::mutex> guard(SubsetsLock);
  Subsets.erase(name);
}

}  // namespace kirruvat::platform::sdl
