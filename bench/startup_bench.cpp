// Start-up to the first presented frame of the real game (dummy video,
// disk audio, soundfont and tune loaded) beside a minimal SDL program that
// opens a window and presents once, measured in the same run: the time, and
// the peak resident memory of each process (counter peak_MiB, the largest
// over the runs, as the process itself saw it at that frame). A third case
// runs the game a second into its splash, by when the tune's synthesiser
// and soundfont are loaded, for the game's peak with everything in memory.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs `program` in `folder` with extra environment entries and the
// hook preloaded; false if it failed. Raises `peakKiB` to the process's
// own peak resident size, which the hook leaves in `peakFile`.
bool RunOnce(const std::string& program, const std::filesystem::path& folder, const std::vector<std::string>& extra,
             long& peakKiB) {
  const std::filesystem::path peakFile = folder / "peak.txt";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  env.emplace_back("LD_PRELOAD=" KIRRUVAT_FIRST_PRESENT_HOOK);
  env.emplace_back("KIRRUVAT_HOOK_PEAK_FILE=" + peakFile.string());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data());
  std::filesystem::current_path(previous);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream peak(peakFile);
  std::string label;
  long kib = 0;
  if (!(peak >> label >> kib) || label != "VmHWM:") return false;
  peakKiB = std::max(peakKiB, kib);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Folder {
  Folder() {
    Path = std::filesystem::temp_directory_path() / ("kirruvat-startup-" + std::to_string(getpid()));
    std::filesystem::create_directories(Path);
    std::filesystem::path hisc = Path / "hisc.txt";
    std::FILE* f = std::fopen(hisc.c_str(), "wb");
    if (f != nullptr) {
      std::fputs("0", f);
      std::fclose(f);
    }
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  std::filesystem::path Path;
};

// Runs `program` once per iteration, up to its first frame or the one
// `presents` counts, and reports the largest peak seen.
void Measure(benchmark::State& state, const char* program, int presents, const char* failure) {
  Folder folder;
  const std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk",
                                        "SDL_DISKAUDIOFILE=" + (folder.Path / "audio.raw").string(),
                                        "KIRRUVAT_HOOK_PRESENTS=" + std::to_string(presents)};
  long peakKiB = 0;
  for (auto _ : state) {
    if (!RunOnce(program, folder.Path, env, peakKiB)) {
      state.SkipWithError(failure);
      break;
    }
  }
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}

void BM_StartUpToFirstFrame(benchmark::State& state) {
  Measure(state, KIRRUVAT_GAME, 1, "the game did not reach its first frame");
}
BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeakWithTheTuneLoaded(benchmark::State& state) {
  Measure(state, KIRRUVAT_GAME, 60, "the game did not run into its splash");
}
BENCHMARK(BM_PeakWithTheTuneLoaded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MinimalSdlStartUp(benchmark::State& state) {
  Measure(state, KIRRUVAT_MINIMAL_SDL, 1, "the minimal program failed");
}
BENCHMARK(BM_MinimalSdlStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
