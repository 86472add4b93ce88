// The real game's replays: every round it plays is recorded and saved
// into replays/ beside the high-score file, and `kirruvat --replay FILE`
// plays a saved round back in the game's own window.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "replay/player.h"
#include "replay/recorder.h"

namespace kirruvat::shell {
class TApplication;
class TForm1;
}  // namespace kirruvat::shell

namespace kirruvat::replay {

// Records the form's rounds into `folder`. A replay that cannot be saved
// is passed over with one line on standard error, never an error box.
class GameReplays {
 public:
  GameReplays(shell::TForm1& form, std::filesystem::path folder);
  ~GameReplays();
  GameReplays(const GameReplays&) = delete;
  GameReplays& operator=(const GameReplays&) = delete;
  // The program ends: a round still being recorded is saved, unfinished.
  void Stop();

 private:
  shell::TForm1& Form;
  std::filesystem::path Folder;
  std::time_t Started = 0;
  RoundRecorder Recorder;
};

// Where the game keeps its replays: replays/ in the high-score file's folder.
[[nodiscard]] std::filesystem::path ReplayFolder(const std::filesystem::path& highScoreFile);

// Reads a replay for playing back; false with a one-line reason if it is
// not one this build can play.
bool LoadReplay(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes, std::string& error);

// Plays the replay in `bytes` (already loaded) on `platform` at the
// recorded pace, with its cues; Esc or closing the window leaves early.
// The form must have been made with no high-score file. Returns the exit
// code: 0 when watched to the end or left, 2 when the file cannot be played.
// `input` is the input device the form was made with.
int PlayBack(platform::Platform& platform, shell::TApplication& application, shell::TForm1& form, ReplayInput& input,
             const std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace kirruvat::replay
