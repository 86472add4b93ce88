#include "shell/form.h"

#include "shell/application.h"
#include "shell/errors.h"
#include "shell/hisc_file.h"

namespace kirruvat::shell {

using namespace core;

TForm1::TForm1(platform::Platform& platform, TApplication& application, FormSettings settings)
    : Glyphs(platform.Fonts),
      DXDraw1(platform.Screen, Glyphs, DXImageList1),
      DXTimer1(platform.Time),
      DXInput1(platform.Input),
      DXSound1(platform.Sound),
      DXWaveList1(DXSound1),
      MediaPlayer1(platform.Music),
      Scores(settings.Scores != nullptr ? *settings.Scores : OwnScores),
      Platform(platform),
      Application(application),
      Settings(std::move(settings)) {
  // The components take their stored settings in the order the form
  // declares them; the sound device and the tune open here, and their
  // failures end the start-up before FormCreate.
  DXDraw1.OnInitialize = [this] { DXDraw1Initialize(); };
  DXDraw1.OnFinalize = [this] { DXDraw1Finalize(); };
  // The texts start first: a thread started while the tune's loader is
  // loading the synthesiser's libraries would wait for that load to end
  // (a new thread's set-up takes the same lock as a library load).
  DXDraw1.PrepareTexts();
  const auto recordings = media::StoredRecordings();
  DXSound1.Initialize(recordings);
  MediaPlayer1.Open(Settings.MusicFolders);
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
  // The display hides the pointer in full-screen (its start configuration,
  // unless the player asked for the window).
  DXDraw1.FullScreen = !Settings.StartInWindow;
  try {
    Game.GrandBest = ReadHighScore(Scores);
  } catch (const Exception& e) {
    // A failed read leaves GrandBest 0 and the file closed, and start-up
    // goes on. A file that is there but could not be read as a score may
    // be the player's own (a score from another tool, a mistaken link): it
    // is not written over with that 0, only once a game has earned a real
    // score (and then kept beside it first). A missing file is created.
    Game.GrandBest = 0;
    const auto* io = dynamic_cast<const EInOutError*>(&e);
    KeepUnreadFile = io == nullptr || io->ErrorCode() != 2;
    Application.ShowException(e);
  }
  Game.GameState = gsReset;
  Game.TodayBest = 3000;
  Game.Score = 0;
  Rand.RandSeed = Settings.Randomize ? Settings.Randomize() : static_cast<std::uint32_t>(Platform.Time.NowMicros());
  DXImageList1.MakeColorTable();
  DXDraw1.DefColorTable = DXImageList1.ColorTable;
  DXDraw1.ColorTable = DXDraw1.DefColorTable;
}

void TForm1::DXDraw1Initialize() { DXTimer1.SetEnabled(true); }

void TForm1::DXDraw1Finalize() {
  SaveHighScore();  // a failure leaves the timer as it was
  DXTimer1.SetEnabled(false);
}

void TForm1::SaveHighScore() {
  // Left out, not attempted: nothing to save yet over a file kept as it is.
  if (KeepUnreadFile && Game.GrandBest <= 0) return;
  std::int32_t written = Game.GrandBest;
  try {
    written = WriteHighScore(Scores, Game.GrandBest);
  } catch (const Exception&) {
    if (HighScores != nullptr) HighScores->Written(Game.GrandBest, false);
    throw;
  }
  KeepUnreadFile = false;
  if (HighScores != nullptr) HighScores->Written(written, true);
}

void TForm1::SaveNewBest() {
  try {
    SaveHighScore();
  } catch (const std::exception& e) {
    Application.ShowException(e);
  }
}

void TForm1::FormKeyDown(std::uint16_t& Key, TShiftState Shift) {
  // The recorder learns of the key once it has acted, also when the
  // display switch fails and the error leaves this handler.
  struct TellObserver {
    const TForm1& Form;
    std::uint16_t Key;
    TShiftState Shift;
    ~TellObserver() {
      if (Form.Observer != nullptr) Form.Observer->KeyHandled(Form, Key, Shift);
    }
  } tell{*this, Key, Shift};
  if (Key == VK_F1) Game.ShowLag = !Game.ShowLag;
  if ((Shift & ssAlt) != 0 && Key == VK_DOWN) Game.GameState = gsReset;
  if (Key == VK_ESCAPE) {
    Application.Terminate();
    Key = 0;
  }
  if ((Shift & ssAlt) != 0 && Key == VK_UP) {
    SwitchDisplayMode();
    Key = 0;
  }
}

void TForm1::SwitchDisplayMode() {
  DXDraw1.Finalize();
  // Window: standard pointer, caption bar, 640 x 480 centred; full-screen:
  // no pointer, no border. The display applies both with its next start.
  DXDraw1.FullScreen = !DXDraw1.FullScreen;
  DXDraw1.Initialize();
}

}  // namespace kirruvat::shell
