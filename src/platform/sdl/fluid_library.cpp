#include "platform/sdl/fluid_library.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>

#include "platform/music_device.h"

namespace kirruvat::platform::sdl {

namespace {

// Debian's run-time package of FluidSynth 2 (libfluidsynth3).
constexpr const char* LibraryName = "libfluidsynth.so.3";

std::string LoaderError() {
  const char* error = dlerror();
  return error != nullptr ? error : "";
}

FluidLibrary Load() {
  void* handle = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    throw MusicError(std::string("MIDI 音源のライブラリを読み込めません (Debian パッケージ libfluidsynth3): ") +
                     LoaderError());
  }
  FluidLibrary library;
  const auto find = [&](auto& pointer, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
      throw MusicError(std::string("MIDI 音源のライブラリに ") + name + " がありません: " + LoaderError());
    }
    pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(symbol);
  };
#define KIRRUVAT_FLUID_FIND(name) find(library.name, #name);
  KIRRUVAT_FLUID_FUNCTIONS(KIRRUVAT_FLUID_FIND)
#undef KIRRUVAT_FLUID_FIND
  // Searched in the library's own dependencies: the OpenMP run-time comes
  // with it, not with the program.
  library.omp_set_num_threads = reinterpret_cast<void (*)(int)>(dlsym(handle, "omp_set_num_threads"));
  return library;
}

}  // namespace

const FluidLibrary& Fluid() {
  // A failed load is tried again on the next call, and says why again.
  static std::mutex lock;
  static FluidLibrary library;
  static bool loaded = false;
  const std::lock_guard<std::mutex> guard(lock);
  if (!loaded) {
    library = Load();
    loaded = true;
  }
  return library;
}

}  // namespace kirruvat::platform::sdl
