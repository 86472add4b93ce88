// TForm1: the main form. It owns every component of the game and the
// game's variables, and carries the handlers: FormCreate, the display's
// start and stop events, FormKeyDown, and the frame step DXTimer1Timer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/frame.h"
#include "core/game_vars.h"
#include "core/random.h"
#include "media/cues.h"
#include "media/glyph_cache.h"
#include "media/image_list.h"
#include "media/music.h"
#include "platform/platform.h"
#include "platform/score_store.h"
#include "screens/calm_look.h"
#include "screens/screen_look.h"
#include "shell/dxdraw.h"
#include "shell/dxinput.h"
#include "shell/dxtimer.h"
#include "shell/frame_observer.h"

namespace kirruvat::shell {

class TApplication;

enum TShiftFlag : unsigned { ssShift = 1U, ssAlt = 2U, ssCtrl = 4U };
using TShiftState = unsigned;

inline constexpr std::uint16_t VK_RETURN = 0x0D;
inline constexpr std::uint16_t VK_ESCAPE = 27;
inline constexpr std::uint16_t VK_SPACE = 0x20;
inline constexpr std::uint16_t VK_LEFT = 37;
inline constexpr std::uint16_t VK_UP = 38;
inline constexpr std::uint16_t VK_RIGHT = 39;
inline constexpr std::uint16_t VK_DOWN = 40;
inline constexpr std::uint16_t VK_F1 = 112;

// Watches the high-score file's writes (the headless runner logs them).
class HighScoreLog {
 public:
  virtual ~HighScoreLog() = default;
  virtual void Written(std::int32_t value, bool ok) = 0;
};

struct FormSettings {
  // Folders searched for the tune after the current directory.
  std::vector<std::filesystem::path> MusicFolders;
  // Where the best score is kept (the desktop's "hisc.txt", the page's
  // storage); it outlives the form. None: a store of the form's own in
  // memory, holding 0 (a replay being watched or verified neither reads
  // nor writes the player's best score).
  platform::ScoreStore* Scores = nullptr;
  // Start in the 640 x 480 window rather than full-screen (--window).
  bool StartInWindow = false;
  // The seed Randomize stores; by default one taken from the clock.
  std::function<std::uint32_t()> Randomize;
};

class TForm1 {
 public:
  // Creates the components and runs FormCreate. A failed music open or
  // sound start leaves this constructor: the program cannot start.
  TForm1(platform::Platform& platform, TApplication& application, FormSettings settings);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;
  ~TForm1();

  core::GameVariables Game;
  core::TRandom Rand;

  media::GlyphCache Glyphs;
  media::TDXImageList DXImageList1;
  TDXDraw DXDraw1;
  TDXTimer DXTimer1;
  TDXInput DXInput1;
  media::TDXSound DXSound1;
  media::TDXWaveList DXWaveList1;
  media::TMediaPlayer MediaPlayer1;
  // Calm mode's held colours: the look, not the game's state.
  screens::CalmLook Calm;

  // What the state sections are given instead of the form, built once
  // from the components above: the frame context, the screens' canvas
  // with the calm look, and DXImageList1's items drawn on DXDraw1's
  // surface. The generator is handed only to the sections that draw.
  class TSurfacePictures final : public core::PictureDrawer {
   public:
    TSurfacePictures(media::TDXImageList& list, media::FrameSurface& surface) : List(list), Surface(surface) {}
    void Draw(std::size_t item, std::int32_t x, std::int32_t y, std::int32_t pattern) override {
      List.Items[item].Draw(Surface, x, y, pattern);
    }

   private:
    media::TDXImageList& List;
    media::FrameSurface& Surface;
  };
  TSurfacePictures Pictures{DXImageList1, DXDraw1.Surface};
  core::Frame Sections{Game, DXInput1, Pictures, MediaPlayer1};
  screens::ScreenLook Look{DXDraw1.Canvas, Calm};

  // Handlers.
  void FormCreate();
  void DXDraw1Initialize();
  void DXDraw1Finalize();
  void FormKeyDown(std::uint16_t& Key, TShiftState Shift);
  void DXTimer1Timer(std::int32_t LagCount);
  // The rest of a frame call from the round set-up's state test on: what a
  // replay, which starts at the set-up, runs for its first frame call.
  void RunFromRoundSetUp(std::int32_t LagCount);
  // gsPlay: one play frame step, in its fixed order. While time remains
  // the monk walks and the rules act; in every step the collapse clock,
  // the scroll, the monk, the HUD (with the game-over screen), the swing
  // and the flip run.
  void PlayStep(std::int32_t LagCount);
  // Full-screen becomes a 640 x 480 window, a window becomes full-screen.
  void SwitchDisplayMode();
  // The game-over screen raised GrandBest: it is saved at once, so that a
  // crash or a kill before the exit loses nothing. A failure shows its
  // error box and the frame goes on.
  void SaveNewBest();

  // The high-score file, wherever the platform keeps it.
  platform::MemoryScoreStore OwnScores;
  platform::ScoreStore& Scores;
  HighScoreLog* HighScores = nullptr;
  // The start-up read failed on a file that is there: its writes are left
  // out until GrandBest has risen above 0.
  bool KeepUnreadFile = false;

  // The replay recorder, if any; it also watches DXInput1's polls.
  void SetObserver(FrameObserver* observer) {
    Observer = observer;
    DXInput1.Observer = observer;
  }
  [[nodiscard]] FrameObserver* CurrentObserver() const { return Observer; }

 private:
  void DispatchCue();
  // The write of DXDraw1Finalize without the timer: left out while a file
  // that could not be read holds nothing better; raises EInOutError.
  void SaveHighScore();

  FrameObserver* Observer = nullptr;

  platform::Platform& Platform;
  TApplication& Application;
  FormSettings Settings;
};

}  // namespace kirruvat::shell
