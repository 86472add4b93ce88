#include "runner.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>

#include "ops_log.h"
#include "platform/headless/headless_platform.h"
#include "platform/posix/file_score_store.h"
#include "png_writer.h"
#include "replay/recorder.h"
#include "shell/application.h"
#include "shell/form.h"
#include "shell/hisc_file.h"
#include "shell/texts.h"

namespace kirruvat::sim {

namespace {

using platform::headless::HeadlessPlatform;

// LagCount as DXTimer1 hands it to a call: the whole milliseconds of the
// clock since `since`, at least 1.
std::int32_t LagBetween(std::uint64_t since, std::uint64_t now) {
  const std::int64_t lag = static_cast<std::int64_t>(now / 1000) - static_cast<std::int64_t>(since / 1000);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(lag, 1, INT32_MAX));
}

}  // namespace

int Run(const Options& options, const std::vector<Command>& script, const Outputs& outputs, std::string& error) {
  TraceWriter trace(outputs.Trace);
  HeadlessPlatform platform(options.Hz, options.Sound);
  platform.Errors.OnShow = [&trace](const std::string& title, const std::string& text) { trace.ErrorBox(title, text); };

  shell::TApplication application(platform.Bundle);
  application.Title = shell::ApplicationTitle;
  shell::FormSettings settings;
  settings.Randomize = [seed = options.Seed] { return seed; };
  // "hisc.txt" in the current directory, and no music folders: the
  // recording music layer opens whatever name it is given.
  platform::posix::FileScoreStore scores(shell::HighScoreFileName);
  settings.Scores = &scores;
  HighScoreEvents hiscEvents(trace);
  std::unique_ptr<shell::TForm1> owned;
  try {
    owned = std::make_unique<shell::TForm1>(platform.Bundle, application, std::move(settings));
  } catch (const std::exception& e) {
    // The program's final error box; the game would end with exit code 1.
    platform.Errors.Show(shell::FinalErrorTitle, shell::FinalErrorText(e));
    error = "the game could not start: " + Printable(e.what());
    return 1;
  }
  shell::TForm1& form = *owned;
  // Set before the first activation, so its write is reported too (the
  // read at start-up runs inside the form's construction and reports only
  // through an error box).
  form.HighScores = &hiscEvents;
  form.Calm.Clock.SetOn(options.Calm);
  form.DXImageList1.SetSymbolMode(options.Symbols);

  // Mirror of DXTimer1's reference point, for the trace's lag: the clock
  // at the start of the previous call, or when the timer was last turned
  // on. Virtual time 0 is the moment start-up turns the timer on: nothing
  // before the display start waits today, and setting the clock there
  // keeps that origin whatever start-up comes to do.
  std::uint64_t lagSince = 0;
  bool started = false;
  form.DXDraw1.OnInitialize = [&] {
    const bool wasOn = form.DXTimer1.Enabled();
    if (!started) platform.Time.Micros = 0;
    started = true;
    form.DXDraw1Initialize();
    if (!wasOn && form.DXTimer1.Enabled()) lagSince = platform.Time.Micros;
  };

  // Pictures: every presentation inside a chosen frame call.
  PngWriter png;
  std::uint64_t frameCall = 0;
  bool inCall = false;
  int flipInCall = 0;
  std::string pngError;
  if (!outputs.PngDir.empty()) {
    platform.Screen.OnPresent = [&](const std::uint32_t* pixels, int pitch, const platform::PixelFormat& format) {
      if (!inCall) return;
      const int flip = flipInCall++;
      if (frameCall % options.Every != 0 || !pngError.empty()) return;
      char name[64];
      std::snprintf(name, sizeof name, "/%06llu-%d.png", static_cast<unsigned long long>(frameCall), flip);
      // A failure must not become the game's error: it is reported and
      // the run stops after this call.
      png.Write(outputs.PngDir + name, pixels, pitch, format, pngError);
    };
  }

  // Frames nobody will look at are drawn without pixels: every drawing
  // call still runs, in order, for the logs and the generator.
  if (outputs.PngDir.empty() && !outputs.DrawPixels) form.DXDraw1.SetPixelWork(false);

  // Replays: each round into its own file as it ends. A file that cannot
  // be written stops the run after that call, as a picture does.
  std::string recordError;
  int rounds = 0;
  std::unique_ptr<replay::RoundRecorder> recorder;
  if (!outputs.RecordDir.empty()) {
    recorder = std::make_unique<replay::RoundRecorder>(
        [&](std::span<const std::uint8_t> file, const replay::EndRecord&) {
          const std::string name = outputs.RecordDir + "/round-" + std::to_string(++rounds) + ".kvr";
          std::ofstream out(name, std::ios::binary | std::ios::trunc);
          out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
          out.close();
          if (!out && recordError.empty()) recordError = "cannot write the replay '" + Printable(name) + "'";
        },
        [] {
          // No date: a run's replays are the same whatever day it runs.
          replay::Header header;
          header.ProgramVersion = replay::ProgramVersion();
          return header;
        });
    form.SetObserver(recorder.get());
  }

  // Start-up as the program does it: the first activation writes the
  // high-score file, then the display starts and turns the timer on.
  application.ShowMainForm(form);

  // The operation log covers the frame calls only: it is attached around
  // each call. The display start's clear above, and the clear of a
  // display restart by a key command between calls, are not frame
  // operations and are not logged; the next call clears the frame anyway.
  std::unique_ptr<OpsLog> ops;
  if (outputs.Ops != nullptr) ops = std::make_unique<OpsLog>(*outputs.Ops);

  std::size_t next = 0;
  for (std::uint64_t f = 0; f < options.Frames && !application.Terminated(); ++f) {
    // This call's script lines, in file order. After a key that ends the
    // program nothing else takes effect.
    for (; next < script.size() && script[next].Frame == f && !application.Terminated(); ++next) {
      const Command& command = script[next];
      switch (command.Kind) {
        case CommandKind::Hold:
        case CommandKind::Release:
          for (const int state : command.States) platform.Input.Hold(state, command.Kind == CommandKind::Hold);
          break;
        case CommandKind::Key: {
          platform::Event event;
          event.Type = platform::Event::Kind::KeyDown;
          event.Key = command.Key;
          event.Alt = command.Alt;
          event.Shift = command.Shift;
          event.Ctrl = command.Ctrl;
          application.HandleEvent(form, event);
          break;
        }
        case CommandKind::Stall: platform.Time.AdvanceMillis(command.Millis); break;
        // The display stays open but cannot draw: the frame calls run
        // undrawn, as for a minimised window.
        case CommandKind::Hide: platform.Screen.Hidden = true; break;
        case CommandKind::Show: platform.Screen.Hidden = false; break;
      }
    }
    if (application.Terminated()) break;

    platform.Music.Calls.clear();
    platform.Sound.Played.clear();
    frameCall = f;
    flipInCall = 0;
    if (ops) {
      ops->FrameCall = f;
      form.DXDraw1.Surface.Log = ops.get();
    }
    const std::uint64_t now = platform.Time.Micros;
    inCall = true;
    const bool called = application.Idle(form);
    inCall = false;
    form.DXDraw1.Surface.Log = nullptr;
    // No call (the timer is off): the line says lag 0.
    std::int32_t lag = 0;
    if (called) {
      lag = LagBetween(lagSince, now);
      lagSince = now;
    }

    FrameFacts facts;
    facts.Frame = f;
    facts.Lag = lag;
    facts.Played = platform.Sound.Played.empty() ? 0 : platform.Sound.Played.front() + 1;
    facts.Music = platform.Music.Calls;
    facts.States = form.DXInput1.States.to_ullong();
    facts.Rand = form.Rand.RandSeed;
    trace.Frame(facts, form.Game);
    if (!pngError.empty() || !recordError.empty()) break;
  }

  // A round still going when the run stops is saved, cut short.
  if (recorder) recorder->Stop(form, replay::EndReason::Cut);
  // The exit path: the window goes, the display stops (writing the file).
  application.CloseMainForm(form);
  form.SetObserver(nullptr);
  trace.Exit();
  if (!pngError.empty() || !recordError.empty()) {
    error = !pngError.empty() ? pngError : recordError;
    return 1;
  }
  return 0;
}

}  // namespace kirruvat::sim
