#include "platform/sdl/sound_font_subset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <string_view>

#include "platform/sdl/fluid_library.h"

namespace kirruvat::platform::sdl {

namespace {

// Record sizes of the preset tables, and the generator that names a
// preset zone's instrument.
constexpr std::size_t PresetSize = 38, InstrumentSize = 22, BagSize = 4, ModulatorSize = 10, GeneratorSize = 4;
constexpr std::uint16_t InstrumentGenerator = 41;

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
};

// New tables of one level holding the headers `kept` (in file order),
// with generator `renumbered` (if any) given new numbers by `numbers`.
struct LevelWriter {
  std::vector<std::uint8_t> Headers, Bags, Modulators, Generators;

  void Write(const Level& level, const std::vector<std::size_t>& kept, std::uint16_t renumbered,
             const std::map<std::uint16_t, std::size_t>& numbers) {
    const auto append = [](std::vector<std::uint8_t>& to, const std::uint8_t* record, std::size_t size) {
      to.insert(to.end(), record, record + size);
    };
    std::size_t bags = 0, generators = 0, modulators = 0;
    for (const std::size_t i : kept) {
      append(Headers, level.Headers.At(i), level.Headers.Size);
      PutU16(&Headers[Headers.size() - level.Headers.Size + level.BagField], bags);
      for (std::size_t b = level.FirstBag(i); b < level.FirstBag(i + 1); ++b, ++bags) {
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

// The preset tables holding only `wanted`'s presets; empty when the
// tables make no sense. `kept` receives the presets kept.
std::vector<std::uint8_t> SubsetTables(std::span<const std::uint8_t> pdta, const std::set<std::pair<int, int>>& wanted,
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

  std::vector<std::size_t> keptPresets;
  std::map<std::uint16_t, std::size_t> instrumentNumbers;
  for (std::size_t i = 0; i + 1 < presets.Headers.Count(); ++i) {
    const std::uint8_t* header = presets.Headers.At(i);
    const std::pair<int, int> preset{U16(header + 22), U16(header + 20)};
    if (!wanted.contains(preset)) continue;
    if (!presets.Ordered(i)) return {};
    keptPresets.push_back(i);
    kept.insert(preset);
    for (std::size_t b = presets.FirstBag(i); b < presets.FirstBag(i + 1); ++b) {
      for (std::size_t g = U16(presets.Bags.At(b)); g < U16(presets.Bags.At(b + 1)); ++g) {
        const std::uint8_t* generator = presets.Generators.At(g);
        if (U16(generator) == InstrumentGenerator) instrumentNumbers[U16(generator + 2)] = 0;
      }
    }
  }
  std::vector<std::size_t> keptInstruments;
  for (auto& [instrument, number] : instrumentNumbers) {
    if (std::size_t{instrument} + 1 >= instruments.Headers.Count() || !instruments.Ordered(instrument)) return {};
    number = keptInstruments.size();
    keptInstruments.push_back(instrument);
  }

  LevelWriter presetTables, instrumentTables;
  presetTables.Write(presets, keptPresets, InstrumentGenerator, instrumentNumbers);
  // Instrument zones name samples, whose headers all stay: nothing to renumber.
  instrumentTables.Write(instruments, keptInstruments, 0xFFFF, {});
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

std::unique_ptr<SoundFontSubset> SoundFontSubset::Make(const std::string& path,
                                                       const std::set<std::pair<int, int>>& wanted) {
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

std::set<std::pair<int, int>> TunePresets(const std::vector<std::uint8_t>& tune) {
  std::set<std::pair<int, int>> presets{{0, 0}, {128, 0}};
  std::array<int, 16> bank{};
  bank[9] = 128;
  std::size_t at = 0;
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
        const int channel = status & 0x0F;
        const int first = tune[i++];
        if (kind == 0xC0 || kind == 0xD0) {
          if (kind == 0xC0) presets.emplace(bank[static_cast<std::size_t>(channel)], first);
        } else if (i < end) {
          const int second = tune[i++];
          if (kind == 0xB0 && first == 0 && channel != 9) bank[static_cast<std::size_t>(channel)] = second;
        }
      } else {
        break;
      }
    }
  }
  return presets;
}

std::set<std::pair<int, int>> PresetsPickedFor(std::set<std::pair<int, int>> presets) {
  for (const auto& [bank, program] : std::set<std::pair<int, int>>(presets)) {
    if (bank != 128) presets.emplace(0, program);
  }
  presets.emplace(0, 0);
  presets.emplace(128, 0);
  return presets;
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
