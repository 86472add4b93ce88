/*
 * Sets up a complete game on the headless platform with its score file in a throwaway folder, then
 * steps it by hand: queued keys wait until a frame call drains them and runs one idle pass.
 */
#include "support/headless_game.h"

#include <fstream>
#include <random>

namespace kirruvat::testing {

TempDir::TempDir() {
  std::random_device device;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    Dir = base / ("kirruvat-test-" + std::to_string(device()));
    // False means the name is already taken, so another number is drawn; other failures throw.
    if (std::filesystem::create_directory(Dir)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken rights away from the folder, which would block the removal; the error
  // code keeps the destructor from throwing.
  std::filesystem::permissions(Dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(Dir, ignored);
}

HeadlessGame::HeadlessGame(GameOptions options)
    : Scores(Folder.Path() / "hisc.txt"), Platform(options.Hz, options.Sound), Application(Platform.Bundle) {
  Application.Title = "Kirruvat V1.00";
  // With HighScoreFile false, HighScore is ignored and no file exists when the form is built.
  if (options.HighScoreFile) std::ofstream(Scores.Path(), std::ios::binary) << options.HighScore;
  shell::FormSettings settings;
  settings.Randomize = [seed = options.Seed] { return seed; };
  settings.Scores = &Scores;
  Form = std::make_unique<shell::TForm1>(Platform.Bundle, Application, std::move(settings));
  if (options.Show) Application.ShowMainForm(*Form);
}

HeadlessGame::~HeadlessGame() = default;

bool HeadlessGame::Frame() {
  platform::Event event;
  while (Platform.Events.Poll(event)) Application.HandleEvent(*Form, event);
  return Application.Idle(*Form);
}

void HeadlessGame::Frames(int count) {
  for (int i = 0; i < count; ++i) Frame();
}

void HeadlessGame::Key(std::uint16_t vk, bool alt, bool shift, bool ctrl) {
  platform::Event event;
  event.Type = platform::Event::Kind::KeyDown;
  event.Key = vk;
  event.Alt = alt;
  event.Shift = shift;
  event.Ctrl = ctrl;
  // Only queued here, so several keys pressed before one Frame() are all handled in it, in order.
  Platform.Events.Queue.push_back(event);
}

media::Rgb HeadlessGame::Pixel(int x, int y) const {
  const std::uint32_t p = Form->DXDraw1.Surface.Row(y)[x];
  const platform::PixelFormat& f = Form->DXDraw1.Surface.Mapper.PixelLayout();
  return {f.Red(p), f.Green(p), f.Blue(p)};
}

}  // namespace kirruvat::testing
