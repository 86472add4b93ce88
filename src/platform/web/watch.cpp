#include "platform/web/watch.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/web/glyph_atlas.h"
#include "platform/web/web_platform.h"
#include "replay/format.h"
#include "replay/player.h"
#include "replay/quiet_platform.h"
#include "replay/reader.h"
#include "replay/verify.h"
#include "shell/application.h"
#include "shell/form.h"
#include "shell/texts.h"

namespace kirruvat::assets {
std::span<const std::uint8_t> GlyphAtlas(int index);
}

// The page's side, in watch.js.
extern "C" {
int kv_watch_page_init();
}

namespace kirruvat::platform::web {

namespace {

// The cues are heard through the page's own sound, but whether the game
// has a sound device at all is the recording's: it decides whether cues
// are cleared and whether the chain cue pauses, so it decides the round.
class WatchSound final : public SoundDevice {
 public:
  bool Open(std::span<const std::span<const std::uint8_t>> recordings) override {
    (void)Heard.Open(recordings);
    return Present;
  }
  void Play(int item) override { Heard.Play(item); }
  bool Present = true;

 private:
  WebSound Heard;
};

// One watched round: its file, a form made for it alone, and where the
// playing has got to. Restarting makes a new one from the same file, so
// the second viewing starts from exactly the state the first did.
struct Session {
  explicit Session(std::vector<std::uint8_t> file) : File(std::move(file)) {}

  std::vector<std::uint8_t> File;
  replay::Replay Round;
  replay::VerifyResult Check;

  WebClock Clock;
  WebDisplay Display;
  replay::ReplayInput Input;
  WatchSound Sound;
  WebMusic Music;
  WebErrorBox Errors;
  replay::QuietEvents Events;
  AtlasFontSource Fonts{assets::GlyphAtlas(0)};
  platform::Platform Bundle{Display, Clock, Input, Sound, Music, Errors, Events, Fonts};
  shell::TApplication Application{Bundle};
  std::unique_ptr<shell::TForm1> Form;
  std::unique_ptr<replay::RoundPlayer> Player;

  // The pace: the watched time, in the round's milliseconds, and when the
  // next frame call is due on it (the sum of the LagCounts before it).
  double Played = 0;
  double Due = 0;
  double LastNow = 0;
  std::optional<std::int32_t> NextLag;
  bool Over = false;

  ~Session() {
    if (Form) Application.CloseMainForm(*Form);
  }
};

std::vector<std::uint8_t> Incoming;
std::unique_ptr<Session> Current;
std::string Message;
bool SymbolLook = false;
bool CalmLook = false;

void ApplyLook(shell::TForm1& form) {
  form.DXImageList1.SetSymbolMode(SymbolLook);
  form.Calm.Clock.SetOn(CalmLook);
}

// A refresh may start the next call a little early: the frame is shown at
// the refresh after it anyway.
constexpr double EarlyMs = 8;
// A tick after a long gap (a hidden tab, a stalled page) moves the round
// on by this much at most: it goes on from where it was, not in a burst.
constexpr double MaxStepMs = 100;

// Builds the form and puts it in the round's start state; the message
// says why when it cannot.
bool Begin(Session& s) {
  try {
    s.Sound.Present = s.Round.Start.SoundPresent;
    s.Application.Title = shell::ApplicationTitle;
    // No score store given: the form keeps its own in memory, never the
    // player's best.
    shell::FormSettings settings;
    s.Form = std::make_unique<shell::TForm1>(s.Bundle, s.Application, std::move(settings));
    // The watcher's own look: a page cannot start in full-screen.
    s.Form->DXDraw1.FullScreen = false;
    ApplyLook(*s.Form);
    s.Application.ShowMainForm(*s.Form);
    s.Player = std::make_unique<replay::RoundPlayer>(*s.Form, s.Input, s.Round, false);
    s.Player->Start();
  } catch (const std::exception& e) {
    Message = std::string("the round cannot be shown: ") + e.what();
    return false;
  }
  s.Played = 0;
  s.Due = 0;
  s.NextLag.reset();
  s.Over = false;
  return true;
}

// Takes the next frame call from the stream, if it has one, and adds its
// LagCount to when it is due; false at the end of the stream.
bool PeekDue(Session& s) {
  if (s.Over) return false;
  if (s.NextLag) return true;
  s.NextLag = s.Player->NextFrame();
  if (!s.NextLag) {
    s.Player->Finish();
    s.Over = true;
    return false;
  }
  // The first call is the set-up's, at the start of the watched time.
  if (s.Player->FramesRun() > 0) s.Due += *s.NextLag;
  return true;
}

bool RunNext(Session& s) {
  if (!PeekDue(s)) return false;
  s.NextLag.reset();
  s.Player->RunFrame();
  return true;
}

}  // namespace

bool WatchOnlyPage() { return kv_watch_page_init() != 0; }

bool Watching() { return Current != nullptr; }

void WatchLook(bool symbols, bool calm) {
  SymbolLook = symbols;
  CalmLook = calm;
  if (Current && Current->Form) ApplyLook(*Current->Form);
}

}  // namespace kirruvat::platform::web

// What the page asks of a watched round.
extern "C" {

using kirruvat::platform::web::Current;
using kirruvat::platform::web::Incoming;
using kirruvat::platform::web::Message;
using kirruvat::platform::web::Session;

// Room for a file of `size` bytes, which the page copies in before
// kv_watch_open; none for a file larger than any replay may be.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kv_watch_buffer(int size) {
  if (size <= 0 || static_cast<std::size_t>(size) > kirruvat::replay::MaxFileBytes) return nullptr;
  Incoming.assign(static_cast<std::size_t>(size), 0);
  return Incoming.data();
}

// Reads the file in the buffer, checks its claim by playing it through
// once unseen, and shows its first frame. 0: watching; 1: not a replay
// this build can play (kv_watch_text(0) says why), and what was watched
// plays on, unless the round's form could not even be made: then
// nothing is watched any more.
EMSCRIPTEN_KEEPALIVE int kv_watch_open() {
  auto session = std::make_unique<Session>(std::move(Incoming));
  Incoming.clear();
  std::string error;
  if (kirruvat::replay::ReadReplay(session->File, session->Round, error) != kirruvat::replay::ReadStatus::Ok) {
    Message = "not a replay this game can play: " + error;
    return 1;
  }
  session->Check = kirruvat::replay::VerifyReplay(session->File);
  // One form at a time shows on the canvas: the one before goes first.
  Current.reset();
  if (!kirruvat::platform::web::Begin(*session)) return 1;
  Message = session->Check.Message;
  Current = std::move(session);
  return 0;
}

// The page's refresh: runs the calls due by `now` (ms) at `speed` times
// the recorded pace (0: paused). Returns how many ran.
EMSCRIPTEN_KEEPALIVE int kv_watch_tick(double now, double speed) {
  if (!Current) return 0;
  Session& s = *Current;
  const double step = s.LastNow > 0 ? std::clamp(now - s.LastNow, 0.0, kirruvat::platform::web::MaxStepMs) : 0;
  s.LastNow = now;
  s.Played += step * std::clamp(speed, 0.0, 4.0);
  int ran = 0;
  while (kirruvat::platform::web::PeekDue(s) && s.Due <= s.Played + kirruvat::platform::web::EarlyMs) {
    if (!kirruvat::platform::web::RunNext(s)) break;
    ++ran;
  }
  return ran;
}

// Runs frame calls at once until `frames` have run (or the round ends):
// the page's tests look at a chosen call's picture this way.
EMSCRIPTEN_KEEPALIVE int kv_watch_run_to(int frames) {
  if (!Current) return -1;
  Session& s = *Current;
  while (static_cast<int>(s.Player->FramesRun()) < frames && kirruvat::platform::web::RunNext(s)) {
  }
  s.Played = s.Due;
  return static_cast<int>(s.Player->FramesRun());
}

// The same round again from its start.
EMSCRIPTEN_KEEPALIVE int kv_watch_restart() {
  if (!Current) return 1;
  std::vector<std::uint8_t> file = std::move(Current->File);
  const kirruvat::replay::VerifyResult check = Current->Check;
  Current.reset();
  auto session = std::make_unique<Session>(std::move(file));
  std::string error;
  if (kirruvat::replay::ReadReplay(session->File, session->Round, error) != kirruvat::replay::ReadStatus::Ok ||
      !kirruvat::platform::web::Begin(*session)) {
    return 1;
  }
  session->Check = check;
  Current = std::move(session);
  return 0;
}

EMSCRIPTEN_KEEPALIVE void kv_watch_close() { Current.reset(); }

// Alt+Up or the page's full-screen button while watching: the watcher's
// own look, as `kirruvat --replay` switches it.
EMSCRIPTEN_KEEPALIVE void kv_watch_switch_display() {
  if (!Current) return;
  try {
    Current->Form->SwitchDisplayMode();
  } catch (const std::exception& e) {
    Current->Application.ShowException(e);
  }
}

// What the page shows of the round: 0 frame calls run, 1 frame calls
// recorded, 2 the recording has been played to its end (1), 3 the score
// it claims, 4 its mode (1 normal, 2 easy), 5 the check (0 verified,
// 1 it plays otherwise than it claims, 2 not playable), 6 the score now,
// 7 GameState now, 8 the round was left by its own course (1), 9 the
// round reached its time-out (claimed: 1), 10 the full-screen look (1),
// 11 the look settings (1 symbol mode, 2 calm mode).
EMSCRIPTEN_KEEPALIVE int kv_watch_info(int what) {
  if (!Current) return -1;
  const Session& s = *Current;
  using kirruvat::replay::VerifyStatus;
  switch (what) {
    case 0: return static_cast<int>(s.Player->FramesRun());
    case 1: return static_cast<int>(s.Round.End.Frames);
    case 2: return s.Over ? 1 : 0;
    case 3: return s.Round.End.Score;
    case 4: return s.Round.Start.Game.Mode;
    case 5: return s.Check.Status == VerifyStatus::Ok ? 0 : s.Check.Status == VerifyStatus::Mismatch ? 1 : 2;
    case 6: return s.Form->Game.Score;
    case 7: return s.Form->Game.GameState;
    case 8: return s.Player->Divergence().empty() ? 0 : 1;
    case 9: return s.Round.End.Finished ? 1 : 0;
    case 10: return s.Form->DXDraw1.FullScreen ? 1 : 0;
    case 11: return (s.Form->DXImageList1.SymbolMode() ? 1 : 0) | (s.Form->Calm.Clock.On() ? 2 : 0);
    default: return -1;
  }
}

// 0 why the last file could not be watched, or why the round does not
// verify; 1 the player's name the file carries (UTF-8, may be empty);
// 2 when it was set up, "YYYY-MM-DD HH:MM:SS" UTC, empty when unknown.
EMSCRIPTEN_KEEPALIVE const char* kv_watch_text(int what) {
  static std::string text;
  text.clear();
  if (what == 0) {
    text = Message;
  } else if (Current && what == 1) {
    text = Current->Round.Head.PlayerName;
  } else if (Current && what == 2 && Current->Round.Head.Year != 0) {
    const kirruvat::replay::Header& h = Current->Round.Head;
    char when[32];
    std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{h.Year}, unsigned{h.Month},
                  unsigned{h.Day}, unsigned{h.Hour}, unsigned{h.Minute}, unsigned{h.Second});
    text = when;
  }
  return text.c_str();
}

}  // extern "C"
