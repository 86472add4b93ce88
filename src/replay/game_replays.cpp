#include "replay/game_replays.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include "replay/store.h"
#include "replay/verify.h"
#include "shell/application.h"
#include "shell/form.h"

namespace kirruvat::replay {

namespace fs = std::filesystem;

constexpr std::uint64_t VBlankLead = 16000;  // microseconds, one 60-Hz refresh

fs::path ReplayFolder(const fs::path& highScoreFile) { return highScoreFile.parent_path() / "replays"; }

GameReplays::GameReplays(shell::TForm1& form, fs::path folder)
    : Form(form),
      Folder(std::move(folder)),
      Recorder(
          [this](std::span<const std::uint8_t> file, const EndRecord& end) {
            // Once per round, after its last frame was shown: a file write
            // here delays only the splash that follows.
            try {
              SaveReplay(Folder, file, Started, end.Score);
            } catch (const std::exception& e) {
              std::fprintf(stderr, "kirruvat: the round's replay was not saved: %s\n", e.what());
            }
          },
          [this] {
            Started = std::time(nullptr);
            return HeaderAt(Started);
          }) {
  Form.SetObserver(&Recorder);
}

GameReplays::~GameReplays() { Form.SetObserver(nullptr); }

void GameReplays::Stop() { Recorder.Stop(Form, EndReason::Exit); }

bool LoadReplay(const fs::path& file, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    error = "cannot read " + file.string() + ": not a file";
    return false;
  }
  const auto size = fs::file_size(file, ec);
  if (ec || size > MaxFileBytes) {
    error = file.string() + " is not a replay: " + (ec ? ec.message() : std::string("far too large"));
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    error = "cannot read " + file.string();
    return false;
  }
  const std::string contents = text.str();
  bytes.assign(contents.begin(), contents.end());
  Replay replay;
  if (ReadReplay(bytes, replay, error) != ReadStatus::Ok) {
    error = file.string() + " is not a replay this game can play: " + error;
    return false;
  }
  return true;
}

int PlayBack(platform::Platform& platform, shell::TApplication& application, shell::TForm1& form, ReplayInput& input,
             const std::vector<std::uint8_t>& bytes, std::string& error) {
  Replay replay;
  if (ReadReplay(bytes, replay, error) != ReadStatus::Ok) return 2;
  // A file whose claim does not hold still plays; the watcher is told.
  if (const VerifyResult check = VerifyReplay(bytes); check.Status != VerifyStatus::Ok) {
    std::fprintf(stderr, "kirruvat: this replay does not verify: %s\n", check.Message.c_str());
  }

  RoundPlayer player(form, input, replay, false);
  player.Start();
  std::uint64_t due = platform.Time.NowMicros();
  bool first = true;
  platform::Event event;
  while (const auto lag = player.NextFrame()) {
    // Each frame is shown for its LagCount: the next one is due that much
    // later (the chain cue's pause is in the recorded time too).
    if (!first) due += static_cast<std::uint64_t>(*lag) * 1000U;
    first = false;
    for (;;) {
      while (platform.Events.Poll(event)) {
        if (event.Type == platform::Event::Kind::Quit) return 0;
        if (event.Type != platform::Event::Kind::KeyDown) continue;
        if (event.Key == shell::VK_ESCAPE) return 0;
        if (event.Alt && event.Key == shell::VK_UP) {
          try {
            form.SwitchDisplayMode();
          } catch (const std::exception& e) {
            application.ShowException(e);
          }
        }
      }
      const std::uint64_t now = platform.Time.NowMicros();
      // A hidden window shows nothing: the round waits for it.
      if (!form.DXDraw1.CanDraw()) {
        platform.Time.SleepMillis(10);
        due = platform.Time.NowMicros();
        continue;
      }
      // The frame's own presentation waits for the next vertical blank:
      // the call starts up to one refresh early, and that wait ends it on time.
      if (now + VBlankLead < due) {
        platform.Time.SleepMillis(static_cast<int>(std::min<std::uint64_t>((due - now) / 1000, 10)));
        continue;
      }
      break;
    }
    try {
      player.RunFrame();
    } catch (const std::exception& e) {
      application.ShowException(e);
    }
  }
  player.Finish();
  if (!player.Divergence().empty()) {
    std::fprintf(stderr, "kirruvat: the replay left its recorded course: %s\n", player.Divergence().c_str());
  }
  return 0;
}

}  // namespace kirruvat::replay
