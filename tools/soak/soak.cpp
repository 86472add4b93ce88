// The soak: a random input script of many rounds for kirruvat-sim, and the
// check of the invariants the game keeps in every frame of its trace.
//   kirruvat-soak script FRAMES SEED > script.txt
//   kirruvat-sim --script script.txt --frames FRAMES --trace - | kirruvat-soak check FRAMES
// The check reads the trace on standard input and fails on the first frame
// that breaks an invariant, naming it; a frame line without a key it reads,
// or a trace that does not hold frames 0 .. FRAMES - 1 in order, fails too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <string_view>

namespace {

// Random play: directions held and released, modes chosen, the game left
// and reset, the display switched, the lag readout toggled, the loop
// stalled. Seeded, so a failing soak can be replayed.
int MakeScript(long frames, unsigned seed) {
  std::mt19937 random(seed);
  const char* directions[] = {"up", "down", "left", "right"};
  const auto chance = [&](int inThousand) { return static_cast<int>(random() % 1000) < inThousand; };
  for (long f = 0; f < frames; ++f) {
    if (chance(40)) std::printf("%ld hold %s\n", f, directions[random() % 4]);
    if (chance(30)) std::printf("%ld release %s\n", f, directions[random() % 4]);
    if (chance(8)) std::printf("%ld hold button1\n", f);
    if (chance(8)) std::printf("%ld release button1\n", f);
    if (chance(3)) std::printf("%ld hold button2\n", f);
    if (chance(4)) std::printf("%ld release button2\n", f);
    if (chance(1)) std::printf("%ld key F1\n", f);
    if (random() % 20000 == 0) std::printf("%ld key Down alt\n", f);
    if (random() % 40000 == 0) std::printf("%ld key Up alt\n", f);
    if (random() % 5000 == 0) std::printf("%ld stall %u\n", f, static_cast<unsigned>(random() % 6000));
  }
  return 0;
}

std::string Pattern(std::string_view key) {
  std::string pattern = "\"";
  pattern += key;
  pattern += "\":";
  return pattern;
}

// The integer after "key": in a trace line.
bool Field(std::string_view line, std::string_view key, long& value) {
  const std::string pattern = Pattern(key);
  const std::size_t at = line.find(pattern);
  if (at == std::string_view::npos) return false;
  value = std::strtol(line.data() + at + pattern.size(), nullptr, 10);
  return true;
}

std::string_view Text(std::string_view line, std::string_view key) {
  const std::string pattern = Pattern(key);
  std::size_t at = line.find(pattern);
  if (at == std::string_view::npos) return {};
  at += pattern.size();
  const char close = line[at] == '"' ? '"' : ']';
  const std::size_t end = line.find(close, at + 1);
  return line.substr(at + 1, end - at - 1);
}

int Check(long expectedFrames) {
  std::string line;
  long frames = 0;  // frame lines checked so far
  bool exited = false;
  const auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "soak: frame %ld: %s\n%s\n", frames, what.c_str(), line.c_str());
    return 1;
  };
  while (std::getline(std::cin, line)) {
    if (line.rfind("{\"event\":\"exit\"", 0) == 0) exited = true;
    long f = 0;
    if (!Field(line, "f", f)) continue;
    if (f != frames) return fail("frame line " + std::to_string(f) + " where " + std::to_string(frames) + " was due");
    // A missing key would read as 0, which several invariants accept.
    long gs = 0, ticks = 0, level = 0, mx = 0, my = 0, bob = 0;
    for (const auto& [key, value] : {std::pair<const char*, long*>{"gs", &gs},
                                     {"ticks", &ticks},
                                     {"level", &level},
                                     {"mx", &mx},
                                     {"my", &my},
                                     {"bob", &bob}}) {
      if (!Field(line, key, *value)) return fail(std::string("no key ") + key);
    }
    if (line.find(Pattern("vt")) == std::string::npos) return fail("no key vt");
    const std::string_view board = Text(line, "board");
    const bool dealt = board.find('0') == std::string_view::npos;
    if (board.size() != 117) return fail("the board is not 117 cells");
    if (dealt) {
      for (const char c : board)
        if (!((c >= '1' && c <= '9') || c == 'a')) return fail("a board code outside 1..10");
      if (level < 1 || level > 10) return fail("Level outside 1..10");
    } else if (board.find_first_not_of('0') != std::string_view::npos) {
      return fail("a board partly dealt");
    }
    const std::string_view vt = Text(line, "vt");
    for (std::size_t at = 0; at < vt.size();) {
      const long v = std::strtol(vt.data() + at, nullptr, 10);
      if (v < 0 || v > 39) return fail("VanishTicks outside 0..39");
      const std::size_t comma = vt.find(',', at);
      at = comma == std::string_view::npos ? vt.size() : comma + 1;
    }
    if (gs == 5 && ticks > 0 && (mx < 8 || mx > 584 || my < 30 || my > 414)) return fail("the monk off the board");
    if (ticks > 60000) return fail("Ticks above 60000");
    if (bob < -1 || bob > 19) return fail("BobPhase outside -1..19");
    if (gs < 0 || gs > 5) return fail("GameState outside 0..5");
    ++frames;
  }
  if (frames != expectedFrames) {
    return fail(std::to_string(frames) + " frames checked of " + std::to_string(expectedFrames) + " run");
  }
  if (!exited) return fail("the run did not end through the exit path");
  std::fprintf(stderr, "soak: %ld frames checked\n", frames);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "script" && argc == 4) return MakeScript(std::atol(argv[2]), static_cast<unsigned>(std::atol(argv[3])));
  if (mode == "check" && argc == 3) return Check(std::atol(argv[2]));
  std::fprintf(stderr, "usage: kirruvat-soak script FRAMES SEED | kirruvat-soak check FRAMES\n");
  return 2;
}
