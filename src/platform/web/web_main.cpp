// The browser program: the platform of the page, the application object
// and the main form, and the message loop turned inside out: the page
// calls one tick per display refresh, and each tick handles the waiting
// events and, paced as on the desktop, one frame call.
#include <emscripten.h>
#include <emscripten/html5.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>

#include "platform/web/frame_pacing.h"
#include "platform/web/glyph_atlas.h"
#include "platform/web/page_score_store.h"
#include "platform/web/watch.h"
#include "platform/web/web_platform.h"
#include "replay/recorder.h"
#include "screens/verification.h"
#include "shell/application.h"
#include "shell/form.h"
#include "shell/texts.h"

namespace kirruvat::assets {
std::span<const std::uint8_t> GlyphAtlas(int index);
}

extern "C" {
void kv_page_init();
void kv_ended();
void kv_frame_cost(double milliseconds, int gameState);
void kv_replay_saved(const void* file, int length, int score, int finished);
int kv_player_name(char* buffer, int size);
int kv_ranking_address(char* buffer, int size);
void kv_round_over(int score);
}

namespace {

using namespace kirruvat;
namespace web = platform::web;

constexpr const char* GameFolder = "/game";

struct Game {
  web::WebClock Clock;
  web::WebDisplay Display;
  web::WebInput Input;
  web::WebEvents Events;
  web::WebSound Sound;
  web::WebMusic Music;
  web::WebErrorBox Errors;
  web::AtlasFontSource Fonts{assets::GlyphAtlas(0)};
  // Every save reaches the page's storage as it is made.
  web::PageScoreStore Scores;
  platform::Platform Bundle{Display, Clock, Input, Sound, Music, Errors, Events, Fonts};
  shell::TApplication Application{Bundle};
  std::unique_ptr<shell::TForm1> Form;
  std::unique_ptr<replay::RoundRecorder> Recorder;

  bool Started = false;  // the start overlay was passed
  bool Ended = false;
  bool RoundOverTold = false;  // the page offers this round's submit
  // The refresh rate, learnt from the spacing of the page's ticks.
  double LastTick = 0;
  std::array<double, 15> Spacings{};
  std::size_t Ticks = 0;
  web::FramePacer Pacer;
  double LastCallAt = 0;  // the time the last frame call read
  bool HeldByWatch = false;
};

Game* TheGame = nullptr;
// Each game's loop of ticks carries its number: a loop left over from an
// earlier game stops at its next tick.
std::uintptr_t Generation = 0;

// The game-over screen names the ranking that serves the page, which a
// build cannot know; kept for the program's life, as the address it replaces.
std::string PageRankingAddress;

void LearnRefresh(Game& game, double now) {
  if (game.LastTick > 0) game.Spacings[game.Ticks % game.Spacings.size()] = now - game.LastTick;
  game.LastTick = now;
  ++game.Ticks;
  if (game.Ticks % game.Spacings.size() != 0) return;
  // The middle spacing of the last few: one late tick changes nothing.
  std::array<double, 15> sorted = game.Spacings;
  std::sort(sorted.begin(), sorted.end());
  const double spacing = sorted[sorted.size() / 2];
  if (spacing > 0) game.Pacer.SetRate(static_cast<int>(1000.0 / spacing + 0.5));
}

// The exit path: the window goes, the display stops (writing the file).
void Exit(Game& game) {
  game.Ended = true;
  // A round still being recorded is kept, unfinished, as on the desktop.
  if (game.Recorder) game.Recorder->Stop(*game.Form, replay::EndReason::Exit);
  if (game.Form) game.Application.CloseMainForm(*game.Form);
  kv_ended();
}

// Every round is recorded as on the desktop; the page keeps the last
// ones, offers them for download and sends one to the ranking on request.
void StartRecording(Game& game) {
  game.Recorder = std::make_unique<replay::RoundRecorder>(
      [](std::span<const std::uint8_t> file, const replay::EndRecord& end) {
        kv_replay_saved(file.data(), static_cast<int>(file.size()), end.Score, end.Finished ? 1 : 0);
      },
      [] {
        replay::Header header = replay::HeaderAt(std::time(nullptr));
        std::array<char, 128> name{};
        if (kv_player_name(name.data(), static_cast<int>(name.size())) > 0) header.PlayerName = name.data();
        return header;
      });
  game.Form->SetObserver(game.Recorder.get());
}

// The round reached its game-over screen: the page offers to send it at
// once, while the screen is still up.
void TellRoundOver(Game& game) {
  const bool over = game.Form->Game.GameOverTicks > 0 && game.Recorder && game.Recorder->Recording();
  if (over && !game.RoundOverTold) kv_round_over(game.Form->Game.Score);
  game.RoundOverTold = over;
}

EM_BOOL Tick(double now, void* loop) {
  if (TheGame == nullptr || reinterpret_cast<std::uintptr_t>(loop) != Generation) return EM_FALSE;
  Game& game = *TheGame;
  if (game.Ended) return EM_FALSE;
  LearnRefresh(game, now);
  // A round being watched holds this one, as a pause does: no input is
  // taken, and the time it took is no play time.
  if (web::Watching()) {
    if (!game.HeldByWatch) game.Input.ReleaseAll();
    game.HeldByWatch = true;
    return EM_TRUE;
  }
  if (game.HeldByWatch) {
    game.HeldByWatch = false;
    game.LastCallAt = 0;  // the next call starts its own span
    if (game.Form) game.Form->DXTimer1.Restart();
  }
  // An open error box, like the desktop's modal one, holds everything.
  if (web::WebErrorBox::Open() || game.Clock.Holding()) return EM_TRUE;
  platform::Event event;
  while (!game.Application.Terminated() && game.Events.Poll(event)) game.Application.HandleEvent(*game.Form, event);
  if (game.Application.Terminated()) {
    Exit(game);
    return EM_FALSE;
  }
  if (!game.Started) return EM_TRUE;
  const int calls = game.Pacer.Next();
  const double until = emscripten_get_now();
  const double since = game.LastCallAt > 0 ? game.LastCallAt : until;
  for (int call = 1; call <= calls; ++call) {
    // The last call reads the time of now; those before it read even
    // steps of the time since the last call of an earlier refresh.
    const double at = since + (until - since) * call / calls;
    if (calls > 1) game.Clock.Pin(at);
    game.LastCallAt = at;
    const double before = emscripten_get_now();
    const bool ran = game.Application.Idle(*game.Form);
    game.Clock.Unpin();
    if (!ran) {
      game.LastCallAt = 0;  // paused: the next call starts its own span
      break;
    }
    kv_frame_cost(emscripten_get_now() - before, game.Form->Game.GameState);
    if (game.Application.Terminated() || game.Clock.Holding()) break;
  }
  TellRoundOver(game);
  return EM_TRUE;
}

platform::Event KeyEvent(int vk, bool alt, bool shift, bool ctrl) {
  platform::Event event;
  event.Type = platform::Event::Kind::KeyDown;
  event.Key = static_cast<std::uint16_t>(vk);
  event.Alt = alt;
  event.Shift = shift;
  event.Ctrl = ctrl;
  return event;
}

}  // namespace

// What the page tells the game.
extern "C" {

EMSCRIPTEN_KEEPALIVE void kv_key(int vk, int down, int alt, int shift, int ctrl) {
  if (TheGame == nullptr || vk <= 0) return;
  TheGame->Input.Key(vk, down != 0);
  // Every key-down counts, repeats included, as on the desktop.
  if (down != 0) TheGame->Events.Push(KeyEvent(vk, alt != 0, shift != 0, ctrl != 0));
}

EMSCRIPTEN_KEEPALIVE void kv_touch(int vk, int down) {
  if (TheGame != nullptr) TheGame->Input.Touch(vk, down != 0);
}

EMSCRIPTEN_KEEPALIVE void kv_visibility(int visible) {
  if (TheGame == nullptr) return;
  platform::Event event;
  event.Type = visible != 0 ? platform::Event::Kind::Activated : platform::Event::Kind::Deactivated;
  if (visible == 0) TheGame->Input.ReleaseAll();
  TheGame->Events.Push(event);
}

// The page lost or regained the focus (the address bar, another window):
// the game is deactivated as by the desktop window's focus loss, so its
// time stands still until the page has the focus again.
EMSCRIPTEN_KEEPALIVE void kv_focus(int focused) { kv_visibility(focused); }

EMSCRIPTEN_KEEPALIVE void kv_start() {
  if (TheGame == nullptr || TheGame->Started || !TheGame->Form) return;
  TheGame->Started = true;
  // The wait behind the overlay is no play time.
  TheGame->Form->DXTimer1.Restart();
}

// The page's full-screen button: the game's own switch, as Alt+Up.
EMSCRIPTEN_KEEPALIVE void kv_switch_display() {
  if (TheGame != nullptr) TheGame->Events.Push(KeyEvent(shell::VK_UP, true, false, false));
}

// The browser left full-screen by itself (its own Esc): the game switches
// back as by Alt+Up, so its look and the file follow.
EMSCRIPTEN_KEEPALIVE void kv_left_full_screen() {
  if (TheGame != nullptr && TheGame->Display.FullScreen()) {
    TheGame->Events.Push(KeyEvent(shell::VK_UP, true, false, false));
  }
}

// Another tab saved a score: this one's copy never goes below it.
EMSCRIPTEN_KEEPALIVE void kv_store_changed() {
  if (TheGame != nullptr) TheGame->Scores.StorageChanged();
}

// The page is going away: the program's exit, as when its window closes.
EMSCRIPTEN_KEEPALIVE void kv_quit() {
  if (TheGame != nullptr && !TheGame->Ended) Exit(*TheGame);
}

// For the page's tests: what the game shows, read only. 0 GameState,
// 1 Score, 2 MonkX, 3 MonkY, 4 MonkDir, 5 LastColor, 6 ChainLength,
// 7 Level, 8 GameOverTicks, 9 full-screen (1) or the page (0),
// 100 + c x 9 + r the board's cells.
EMSCRIPTEN_KEEPALIVE int kv_watch(int what) {
  if (TheGame == nullptr || !TheGame->Form) return -1;
  const core::GameVariables& g = TheGame->Form->Game;
  switch (what) {
    case 0: return g.GameState;
    case 1: return g.Score;
    case 2: return g.MonkX;
    case 3: return g.MonkY;
    case 4: return g.MonkDir;
    case 5: return g.LastColor;
    case 6: return g.ChainLength;
    case 7: return g.Level;
    case 8: return g.GameOverTicks;
    case 9: return TheGame->Form->DXDraw1.FullScreen ? 1 : 0;
    default: break;
  }
  const int cell = what - 100;
  return cell >= 0 && cell < core::BoardCells ? g.Board[static_cast<std::size_t>(cell)] : -1;
}

}  // extern "C"

namespace {

// The program's start, as when its window opens: the first visit, a new
// game after Esc and a page shown again from the browser's history alike.
// Returns false when the program could not start (its box says why).
// The page's look settings (symbol mode, calm mode), kept across new
// games; they change what is drawn, never the game.
struct PageLook {
  bool Symbols = false;
  bool Calm = false;
} Look;

void ApplyLook(shell::TForm1& form) {
  form.DXImageList1.SetSymbolMode(Look.Symbols);
  form.Calm.Clock.SetOn(Look.Calm);
}

bool StartGame(bool started) {
  TheGame = new Game();
  Game& game = *TheGame;
  game.Scores.Load();
  game.Application.Title = shell::ApplicationTitle;
  try {
    shell::FormSettings settings;
    settings.Scores = &game.Scores;
    game.Form = std::make_unique<shell::TForm1>(game.Bundle, game.Application, std::move(settings));
  } catch (const std::exception& e) {
    game.Errors.Show(shell::FinalErrorTitle, shell::FinalErrorText(e));
    game.Ended = true;
    kv_ended();
    return false;
  }
  // A page cannot start in full-screen: the browser allows it only from a
  // key or click. The game starts in the page and Alt+Up takes it there.
  game.Form->DXDraw1.FullScreen = false;
  ApplyLook(*game.Form);
  game.Application.ShowMainForm(*game.Form);
  StartRecording(game);
  // The first frame is shown at once, behind the start overlay.
  game.Application.Idle(*game.Form);
  game.Started = started;
  emscripten_request_animation_frame_loop(Tick, reinterpret_cast<void*>(++Generation));
  return true;
}

}  // namespace

extern "C" {

// A new game after the last one ended (Esc, or the page was left),
// without loading the page again: the old program is gone, its file
// written, as on the desktop. `started`: the key or click that asked for
// it also passes the start overlay.
EMSCRIPTEN_KEEPALIVE void kv_restart(int started) {
  if (TheGame != nullptr && !TheGame->Ended) Exit(*TheGame);
  delete TheGame;
  TheGame = nullptr;
  StartGame(started != 0);
}

// The page's symbol and calm switches, from its settings.
EMSCRIPTEN_KEEPALIVE void kv_look(int symbols, int calm) {
  Look.Symbols = symbols != 0;
  Look.Calm = calm != 0;
  if (TheGame != nullptr && TheGame->Form) ApplyLook(*TheGame->Form);
  web::WatchLook(Look.Symbols, Look.Calm);  // a watched round is seen the same way
}

// What the running game shows: 1 symbol mode, 2 calm mode (for the tests).
EMSCRIPTEN_KEEPALIVE int kv_look_state() {
  if (TheGame == nullptr || !TheGame->Form) return -1;
  const shell::TForm1& form = *TheGame->Form;
  return (form.DXImageList1.SymbolMode() ? 1 : 0) | (form.Calm.Clock.On() ? 2 : 0);
}

// The player asked to send the round while its game-over screen is up:
// its recording ends here (as when the runner stops one), finished, and
// is handed to the page at once instead of when the screen is left.
EMSCRIPTEN_KEEPALIVE void kv_finish_round() {
  if (TheGame == nullptr || !TheGame->Form || !TheGame->Recorder) return;
  if (TheGame->Form->Game.GameOverTicks > 0) TheGame->Recorder->Stop(*TheGame->Form, replay::EndReason::Cut);
}

}  // extern "C"

int main() {
  // Asked first, so that a watched round's keys reach the watch first.
  const bool watchOnly = web::WatchOnlyPage();
  // The page's ticks run the game from here on.
  kv_page_init();
  ::chdir(GameFolder);
  std::array<char, 512> address{};
  if (kv_ranking_address(address.data(), static_cast<int>(address.size())) > 0) {
    PageRankingAddress = address.data();
    screens::ShownRankingAddress = PageRankingAddress.c_str();
  }
  // A page opened to watch a round plays none of its own: it neither
  // reads nor writes the stored best.
  if (watchOnly) return 0;
  return StartGame(false) ? 0 : 1;
}
