// The program entry: the SDL platform, the application object, the main
// form, the message loop, and the exit.
#include <SDL.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "media/error_box_painter.h"
#include "platform/posix/file_score_store.h"
#include "platform/sdl/sdl_clock.h"
#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_error_box.h"
#include "platform/sdl/sdl_events.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/sdl_music.h"
#include "platform/sdl/sdl_sound.h"
#include "platform/sdl/ttf_font_source.h"
#include "replay/game_replays.h"
#include "shell/application.h"
#include "shell/form.h"
#include "shell/hisc_file.h"
#include "shell/texts.h"

namespace {

using namespace kirruvat;

std::vector<std::filesystem::path> MusicFolders() {
  std::vector<std::filesystem::path> folders;
  // Beside the program (a build), then the data folder of the prefix it
  // is installed in, wherever that was, then the configured one.
  if (char* base = SDL_GetBasePath(); base != nullptr) {
    folders.emplace_back(base);
    folders.emplace_back(std::filesystem::path(base) / ".." / KIRRUVAT_RELATIVE_DATA_DIR);
    SDL_free(base);
  }
  folders.emplace_back(KIRRUVAT_DATA_DIR);
  return folders;
}

// SDL falls back to its offscreen driver when no display can be opened
// (DISPLAY naming a server that is not running): the game would then run
// unseen, for ever. Such a driver is used only when asked for by name.
bool DriverWasAskedFor(const char* driver) {
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (asked == nullptr) return false;
  std::string_view names(asked);
  while (!names.empty()) {
    const std::size_t comma = names.find(',');
    const std::string_view name = names.substr(0, comma);
    if (name.size() == std::strlen(driver) && SDL_strncasecmp(name.data(), driver, name.size()) == 0) return true;
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return false;
}

bool ShowsNothing(const char* driver) {
  return driver != nullptr && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0);
}

int FinalError(platform::ErrorBox& box, const std::exception& e) {
  box.Show(shell::FinalErrorTitle, shell::FinalErrorText(e));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // The game's few threads allocate mostly while it starts (the screen
  // texts, the tune's synthesiser), never much at once: in one arena the
  // synthesiser's memory reuses what the start has given back, where an
  // arena per thread would keep both.
  mallopt(M_ARENA_MAX, 1);
#endif
  // `kirruvat --replay FILE` watches a saved round instead of playing;
  // a file it cannot play is refused before any window opens.
  std::vector<std::uint8_t> replayFile;
  bool watching = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--replay") continue;
    std::string error;
    if (i + 1 >= argc) error = "--replay needs a file";
    if (error.empty()) replay::LoadReplay(argv[i + 1], replayFile, error);
    if (!error.empty()) {
      std::fprintf(stderr, "kirruvat: %s\n", error.c_str());
      return 2;
    }
    watching = true;
    break;
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "%s: SDL: %s\n", shell::FinalErrorTitle, SDL_GetError());
    return 1;
  }
  if (const char* driver = SDL_GetCurrentVideoDriver(); ShowsNothing(driver) && !DriverWasAskedFor(driver)) {
    const char* display = SDL_getenv("DISPLAY");
    std::fprintf(stderr, "%s: no display could be opened (DISPLAY=%s), and SDL's %s driver would show nothing\n",
                 shell::FinalErrorTitle, display != nullptr ? display : "", driver);
    SDL_Quit();
    return 1;
  }
  SDL_StopTextInput();
  int exitCode = 0;
  {
    platform::sdl::SdlErrorBox errors;
    try {
      platform::sdl::TtfFontSource fonts;
      // The error boxes draw in the game's own face from here on.
      media::ErrorBoxPainter painter(fonts);
      struct PainterInUse {
        platform::sdl::SdlErrorBox& Box;
        ~PainterInUse() { Box.Painter = nullptr; }
      } painterInUse{errors};
      errors.Painter = &painter;
      platform::sdl::SdlClock clock;
      platform::sdl::SdlDisplay display;
      platform::sdl::SdlInput input;
      platform::sdl::SdlEvents events(input);
      platform::sdl::SdlSound sound;
      platform::sdl::SdlMusic music(sound);
      replay::ReplayInput replayInput;
      platform::InputDevice& reader = watching ? static_cast<platform::InputDevice&>(replayInput) : input;
      platform::Platform bundle{display, clock, reader, sound, music, errors, events, fonts};
      // "hisc.txt" in the current directory.
      platform::posix::FileScoreStore scores(shell::HighScoreFileName);

      shell::TApplication application(bundle);
      application.Title = shell::ApplicationTitle;
      std::unique_ptr<shell::TForm1> form;
      try {
        shell::FormSettings settings;
        settings.MusicFolders = MusicFolders();
        // A round being watched is not the player's: hisc.txt stays as it is.
        if (!watching) settings.Scores = &scores;
        form = std::make_unique<shell::TForm1>(bundle, application, std::move(settings));
      } catch (const std::exception& e) {
        exitCode = FinalError(errors, e);
      }
      if (form) {
        application.ShowMainForm(*form);
        input.Window = display.Window();
        errors.Parent = display.Window();
        if (watching) {
          std::string error;
          exitCode = replay::PlayBack(bundle, application, *form, replayInput, replayFile, error);
          if (exitCode != 0) std::fprintf(stderr, "kirruvat: %s\n", error.c_str());
        } else {
          replay::GameReplays replays(*form, replay::ReplayFolder(scores.Path()));
          application.Run(*form);
          replays.Stop();
        }
        application.CloseMainForm(*form);
        errors.Parent = nullptr;
      }
    } catch (const std::exception& e) {
      exitCode = FinalError(errors, e);
    }
  }
  SDL_Quit();
  return exitCode;
}
