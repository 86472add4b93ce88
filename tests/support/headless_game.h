// A whole game on the headless platform, started as the program starts,
// for tests that drive it frame by frame or set up any situation through
// the game variables directly.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/headless/headless_platform.h"
#include "platform/posix/file_score_store.h"
#include "shell/application.h"
#include "shell/form.h"

namespace kirruvat::testing {

// A fresh temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& Path() const { return Dir; }

 private:
  std::filesystem::path Dir;
};

struct GameOptions {
  int Hz = 60;
  bool Sound = true;
  std::uint32_t Seed = 1;
  // Contents of "hisc.txt" before start-up; no file when empty optional.
  std::string HighScore = "0";
  bool HighScoreFile = true;
  // Run the start-up's first activation and display start.
  bool Show = true;
};

class HeadlessGame {
 public:
  explicit HeadlessGame(GameOptions options = {});
  ~HeadlessGame();

  TempDir Folder;
  // "hisc.txt" in Folder.
  platform::posix::FileScoreStore Scores;
  platform::headless::HeadlessPlatform Platform;
  shell::TApplication Application;
  std::unique_ptr<shell::TForm1> Form;

  core::GameVariables& Game() { return Form->Game; }
  // One frame call as the message loop makes it (when the timer is on).
  bool Frame();
  void Frames(int count);
  // A key-down event handled before the next frame.
  void Key(std::uint16_t vk, bool alt = false, bool shift = false, bool ctrl = false);
  // What the keyboard and joystick hold (state numbers 0..5).
  void Hold(int state, bool held = true) { Platform.Input.Hold(state, held); }
  // The pixel at (x, y) of the frame surface, as RGB.
  [[nodiscard]] media::Rgb Pixel(int x, int y) const;
};

}  // namespace kirruvat::testing
