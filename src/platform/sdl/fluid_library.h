// FluidSynth, loaded with dlopen when the tune's synthesiser is first made
// rather than linked: the library and the two dozen it brings with it
// (JACK, PulseAudio, libsndfile and its codecs, GLib, …) would otherwise be
// mapped and relocated before the first frame. Only the functions the
// music device calls are looked up; the header gives their types.
#pragma once

#include <fluidsynth.h>

#include <string>

namespace kirruvat::platform::sdl {

struct FluidLibrary {
  // clang-format off
#define KIRRUVAT_FLUID_FUNCTIONS(X) \
  X(fluid_set_log_function) \
  X(fluid_audio_driver_register) \
  X(new_fluid_settings) \
  X(delete_fluid_settings) \
  X(fluid_settings_setnum) \
  X(fluid_settings_setint) \
  X(fluid_settings_setstr) \
  X(new_fluid_synth) \
  X(delete_fluid_synth) \
  X(fluid_synth_sfload) \
  X(new_fluid_defsfloader) \
  X(delete_fluid_sfloader) \
  X(fluid_sfloader_set_callbacks) \
  X(fluid_synth_add_sfloader) \
  X(fluid_synth_pin_preset) \
  X(fluid_synth_write_s16) \
  X(fluid_synth_system_reset) \
  X(fluid_synth_all_notes_off) \
  X(fluid_synth_all_sounds_off) \
  X(fluid_synth_get_active_voice_count) \
  X(new_fluid_player) \
  X(delete_fluid_player) \
  X(fluid_player_add_mem) \
  X(fluid_player_play) \
  X(fluid_player_stop) \
  X(fluid_player_get_status)
  // clang-format on
#define KIRRUVAT_FLUID_POINTER(name) decltype(&::name) name = nullptr;
  KIRRUVAT_FLUID_FUNCTIONS(KIRRUVAT_FLUID_POINTER)
#undef KIRRUVAT_FLUID_POINTER
  // Sets the OpenMP team size of the library's sample loader; null when
  // the library was built without OpenMP.
  void (*omp_set_num_threads)(int) = nullptr;
};

// The library, loaded once for the whole run (it is never unloaded: its
// threads and atexit handlers may outlive any owner). Thread-safe. Throws
// MusicError, naming the library and the loader's reason, when it or one
// of its functions cannot be found.
const FluidLibrary& Fluid();

}  // namespace kirruvat::platform::sdl
