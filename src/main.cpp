// The program entry: the SDL platform, the application object, the main
// form, the message loop, and the exit.
#include <SDL.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded.h"
#include "media/bmp.h"
#include "media/error_box_painter.h"
#include "media/monk_icon.h"
#include "platform/posix/file_score_store.h"
#include "platform/posix/settings_file.h"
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
#include "shell/settings.h"
#include "shell/settings_control.h"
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

// The settings file's, then the command line's: a damaged file gives one
// line on the standard error and its defaults; the game starts either way.
shell::PlayerSettings PlayerSettingsAtStart(const shell::CommandLine& line) {
  shell::PlayerSettings settings;
  const std::filesystem::path path = platform::posix::SettingsPath();
  if (!path.empty()) {
    std::string error;
    const std::optional<std::string> text = platform::posix::ReadSettingsFile(path, error);
    if (text) {
      shell::ReadSettings read = shell::ParseSettings(*text);
      settings = read.Settings;
      error = std::move(read.Warning);
    }
    if (!error.empty()) std::fprintf(stderr, "kirruvat: settings file %s: %s\n", path.c_str(), error.c_str());
  }
  shell::ApplyCommandLine(line, settings);
  return settings;
}

// Settings changed in play are kept at once; a file that cannot be
// written is said once, and play goes on with the settings in effect.
void SaveSettings(const shell::PlayerSettings& settings) {
  static bool told = false;
  const std::filesystem::path path = platform::posix::SettingsPath();
  std::string error;
  if (path.empty()) error = "neither XDG_CONFIG_HOME nor HOME is set";
  if (error.empty() && platform::posix::WriteSettingsFile(path, shell::FormatSettings(settings), error)) return;
  if (!told) std::fprintf(stderr, "kirruvat: settings file %s: %s\n", path.c_str(), error.c_str());
  told = true;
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
  const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
  const shell::CommandLine line = shell::ParseCommandLine(arguments);
  if (!line.Error.empty()) {
    std::fprintf(stderr, "kirruvat: %s\n", line.Error.c_str());
    return 2;
  }
  if (line.Help) {
    std::fputs(shell::UsageText().c_str(), stdout);
    return 0;
  }
  if (line.Version) {
    std::printf("kirruvat %s\n", KIRRUVAT_VERSION);
    return 0;
  }
  // `kirruvat --replay FILE` watches a saved round instead of playing;
  // a file it cannot play is refused before any window opens.
  std::vector<std::uint8_t> replayFile;
  const bool watching = line.ReplayFile.has_value();
  if (watching) {
    std::string error;
    replay::LoadReplay(*line.ReplayFile, replayFile, error);
    if (!error.empty()) {
      std::fprintf(stderr, "kirruvat: %s\n", error.c_str());
      return 2;
    }
  }
  const shell::PlayerSettings settings = PlayerSettingsAtStart(line);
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
      const media::IconPixels icon = media::MonkIcon(media::DecodeBmp(assets::Picture(0)), 64, 1);
      display.SetIcon(icon.Rgba.data(), icon.Size);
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
        shell::FormSettings formSettings;
        formSettings.MusicFolders = MusicFolders();
        formSettings.StartInWindow = line.Window;
        // A round being watched is not the player's: hisc.txt stays as it is.
        if (!watching) formSettings.Scores = &scores;
        form = std::make_unique<shell::TForm1>(bundle, application, std::move(formSettings));
      } catch (const std::exception& e) {
        exitCode = FinalError(errors, e);
      }
      if (form) {
        // The settings reach the outputs and the look before the first frame.
        shell::TForm1& shown = *form;
        shell::SettingsControl controls(bundle, settings, SaveSettings, [&shown](const shell::PlayerSettings& now) {
          shown.Calm.Clock.SetOn(now.CalmMode);
          shown.DXImageList1.SetSymbolMode(now.SymbolMode);
        });
        application.Settings = &controls;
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
        application.Settings = nullptr;
        errors.Parent = nullptr;
      }
    } catch (const std::exception& e) {
      exitCode = FinalError(errors, e);
    }
  }
  SDL_Quit();
  return exitCode;
}
