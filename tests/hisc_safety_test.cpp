// "hisc.txt" under attack and under load: links planted by others, files
// that are not files, files that hold no score, saves killed half-way and
// several games saving into one folder at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <thread>

#include "screens/game_over.h"
#include "shell/errors.h"
#include "shell/hisc_file.h"
#include "support/files.h"
#include "support/headless_game.h"
#include "support/score_file.h"

namespace kirruvat {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr ::uid_t Nobody = 65534;

using testing::Contents;
using testing::ErrorOf;
using testing::Put;
using testing::ReadScore;
using testing::WriteScore;

// Links: whose they are and where they sit decide whether they are followed.
struct LinkCase {
  const char* Name;
  ::mode_t FolderMode;
  ::uid_t FolderOwner;
  ::uid_t LinkOwner;
  bool Followed;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.Name; }

class HighScoreLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(HighScoreLink, IsFollowedOnlyWhereNobodyElseCouldHavePlantedIt) {
  const LinkCase c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs to give files away";
  testing::TempDir dir;
  const fs::path shared = dir.Path() / "shared";
  fs::create_directory(shared);
  const fs::path target = dir.Path() / "notes.txt";
  Put(target, "1234");
  fs::create_symlink(target, shared / "hisc.txt");
  ASSERT_EQ(::lchown((shared / "hisc.txt").c_str(), c.LinkOwner, c.LinkOwner), 0);
  ASSERT_EQ(::chown(shared.c_str(), c.FolderOwner, c.FolderOwner), 0);
  ASSERT_EQ(::chmod(shared.c_str(), c.FolderMode), 0);
  if (c.Followed) {
    EXPECT_EQ(ReadScore(shared / "hisc.txt"), 1234);
    EXPECT_EQ(WriteScore(shared / "hisc.txt", 5000), 5000);
    EXPECT_EQ(Contents(target), "5000");
  } else {
    EXPECT_EQ(ErrorOf([&] { ReadScore(shared / "hisc.txt"); }), 5);
    EXPECT_EQ(ErrorOf([&] { WriteScore(shared / "hisc.txt", 5000); }), 5);
    EXPECT_EQ(Contents(target), "1234");
  }
  EXPECT_TRUE(fs::is_symlink(shared / "hisc.txt")) << "the link itself stays";
  EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Places, HighScoreLink,
    ::testing::Values(LinkCase{"another user's link in a shared sticky folder", 01777, 0, Nobody, false},
                      LinkCase{"another user's link in a group-writable folder", 0775, 0, Nobody, false},
                      LinkCase{"the player's own link in a shared sticky folder", 01777, 0, 0, true},
                      LinkCase{"another user's link in the player's own folder", 0755, 0, Nobody, true},
                      LinkCase{"a link of the folder's owner in that owner's folder", 0755, Nobody, Nobody, true},
                      LinkCase{"a stranger's link in a third user's folder", 0755, 1, Nobody, false}));

TEST(HighScoreFiles, OnlyRegularFilesAreReadOrWrittenAndNothingWaits) {
  testing::TempDir dir;
  const fs::path fifo = dir.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const fs::path zero = dir.Path() / "zero";
  fs::create_symlink("/dev/zero", zero);
  const fs::path folder = dir.Path() / "folder";
  fs::create_directory(folder);
  for (const fs::path& file : {fifo, zero, folder}) {
    const auto start = Clock::now();
    EXPECT_EQ(ErrorOf([&] { ReadScore(file); }), 5) << file;
    EXPECT_EQ(ErrorOf([&] { WriteScore(file, 77); }), 5) << file;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << file;
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(zero));
  EXPECT_TRUE(fs::is_empty(folder));
}

// Refused without being opened: the system's own record of opens on a
// FIFO (whose blocking open would hang the game) stays empty through a
// read and a save.
TEST(HighScoreFiles, AFifoIsNeverOpened) {
  testing::TempDir dir;
  const fs::path fifo = dir.Path() / "hisc.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB), 0);
  EXPECT_EQ(ErrorOf([&] { ReadScore(fifo); }), 5);
  EXPECT_EQ(ErrorOf([&] { WriteScore(fifo, 77); }), 5);
  alignas(inotify_event) char events[4096];
  EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the FIFO was touched";
  // The watch does see an open: the test's own.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_GT(::read(watch, events, sizeof events), 0) << "the watch sees opens";
  ::close(watch);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// Where the folder takes no new file, a shorter value goes over a longer
// one in place: at every step of the write the file reads as the old
// value or the new one, never as a mix or as nothing.
TEST(HighScoreFiles, AShorterValueSavedInPlaceReadsAsOldOrNewAtEveryStep) {
  struct Case {
    std::string Old;
    std::int32_t OldValue;
    std::int32_t New;
  };
  for (const Case& c : {Case{"-2147483648", INT32_MIN, 7}, Case{"0000000005", 5, 9}, Case{"5 and notes", 5, 6},
                        Case{"  -1000000\n", -1000000, 42}}) {
    testing::TempDir dir;
    const fs::path folder = dir.Path() / "locked";
    fs::create_directory(folder);
    const fs::path file = folder / "hisc.txt";
    Put(file, c.Old);
    fs::permissions(folder, fs::perms(0555));
    std::vector<std::string> seen;
    platform::posix::ScoreFileSteps steps;
    const auto look = [&] {
      const std::string now = Contents(file);
      std::optional<std::int32_t> value;
      if (!ErrorOf([&] { value = shell::ParseHighScore(now); })) seen.push_back(now);
      EXPECT_TRUE(!now.empty() && value && (*value == c.OldValue || *value == c.New)) << c.Old << " -> " << now;
    };
    steps.Done = [&](platform::posix::SaveStep) { look(); };
    steps.BeforeCut = look;
    EXPECT_EQ(WriteScore(file, c.New, steps), c.New);
    EXPECT_EQ(seen.size(), 5U) << c.Old;
    EXPECT_EQ(Contents(file), std::to_string(c.New));
    fs::permissions(folder, fs::perms(0755));
  }
}

// Each way of saving flushes the new value before the step that makes it
// the file's, counted through the save's steps; until then the file holds
// the old value.
TEST(HighScoreFiles, TheNewValueIsFlushedBeforeItTakesThePlaceOfTheOld) {
  using platform::posix::SaveStep;
  struct Case {
    const char* Name;
    fs::perms FolderMode;
    std::vector<SaveStep> Steps;
    std::size_t OldUntil;  // steps after which the file still reads as the old value
  };
  for (const Case& c :
       {Case{"a new file replaces the old",
             fs::perms(0755),
             {SaveStep::TemporaryWritten, SaveStep::TemporaryFlushed, SaveStep::Replaced},
             2},
        Case{"in place",
             fs::perms(0555),
             {SaveStep::InPlaceWritten, SaveStep::InPlaceFlushed, SaveStep::InPlaceCut, SaveStep::InPlaceCutFlushed},
             0}}) {
    testing::TempDir dir;
    const fs::path folder = dir.Path() / "scores";
    fs::create_directory(folder);
    const fs::path file = folder / "hisc.txt";
    Put(file, "100");
    fs::permissions(folder, c.FolderMode);
    std::vector<SaveStep> steps;
    std::vector<std::string> contents;
    platform::posix::ScoreFileSteps watch;
    watch.Done = [&](SaveStep step) {
      steps.push_back(step);
      contents.push_back(Contents(file));
    };
    EXPECT_EQ(WriteScore(file, 250, watch), 250) << c.Name;
    EXPECT_EQ(steps, c.Steps) << c.Name;
    for (std::size_t i = 0; i < c.OldUntil && i < contents.size(); ++i) EXPECT_EQ(contents[i], "100") << c.Name;
    EXPECT_EQ(Contents(file), "250") << c.Name;
    fs::permissions(folder, fs::perms(0755));
  }
}

TEST(HighScoreFiles, HugeFilesAreRefusedAfterTheReadLimit) {
  testing::TempDir dir;
  const fs::path sparse = dir.Path() / "sparse";
  { std::ofstream(sparse, std::ios::binary).put(' '); }
  fs::resize_file(sparse, std::uintmax_t{2} << 30);  // 2 GB of NUL bytes, none of them stored
  const fs::path digits = dir.Path() / "digits";
  Put(digits, std::string(10 << 20, '7'));
  for (const fs::path& file : {sparse, digits}) {
    const auto start = Clock::now();
    EXPECT_EQ(ErrorOf([&] { ReadScore(file); }), 106) << file;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << file;
  }
}

// A file that holds no score is kept beside it before the first real save.
TEST(HighScoreFiles, AFileWithoutAScoreIsKeptAsBadBeforeItIsReplaced) {
  testing::TempDir dir;
  const fs::path file = dir.Path() / "hisc.txt";
  const fs::path bad = dir.Path() / "hisc.txt.bad";
  const std::string bom =
      "\xEF\xBB\xBF"
      "123";
  Put(file, bom);
  EXPECT_EQ(WriteScore(file, 548), 548);
  EXPECT_EQ(Contents(file), "548");
  EXPECT_EQ(Contents(bad), bom);
  // The next bad file replaces the older one; a good file leaves it.
  const std::string utf16(
      "\xFF\xFE"
      "4\0"
      "2\0",
      6);
  Put(file, utf16);
  WriteScore(file, 600);
  EXPECT_EQ(Contents(bad), utf16);
  WriteScore(file, 700);
  EXPECT_EQ(Contents(bad), utf16);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);

  // A file the player may write but not read keeps its bytes all the
  // same, and the new file can be read again. (The administrator reads
  // anything, so this runs as another user.)
  if (::geteuid() == 0) {
    fs::remove(file);
    Put(file, "4245");
    ASSERT_EQ(::chown(dir.Path().c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(::chown(file.c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(::chown(bad.c_str(), Nobody, Nobody), 0);
    fs::permissions(file, fs::perms(0200));
    const auto asPlayer = [&] {
      if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) ::_exit(10);
      if (ErrorOf([&] { ReadScore(file); }) != 5) ::_exit(11);
      if (ErrorOf([&] { WriteScore(file, 900); })) ::_exit(12);
      if (ReadScore(file) != 900) ::_exit(14);
      ::_exit(0);
    };
    EXPECT_EXIT(asPlayer(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Contents(bad), "4245") << "the very file, permissions and all";
    ASSERT_EQ(::chown(dir.Path().c_str(), 0, 0), 0);
  }

  // Where the folder takes no new file, nothing can be kept: no save.
  Put(file, "abc");
  fs::permissions(dir.Path(), fs::perms(0555));
  EXPECT_EQ(ErrorOf([&] { WriteScore(file, 1000); }), 5);
  fs::permissions(dir.Path(), fs::perms(0755));
  EXPECT_EQ(Contents(file), "abc");
}

TEST(HighScoreFiles, StaleTemporariesOfAnyKindNeverBlockASave) {
  testing::TempDir dir;
  const fs::path file = dir.Path() / "hisc.txt";
  Put(file, "10");
  fs::create_directory(dir.Path() / "hisc.txt.tmp");
  // Leftovers in the form of this game's own that are not its own to clear.
  fs::create_directory(dir.Path() / "hisc.txt.tmp-abcdefgh");
  Put(dir.Path() / "hisc.txt.tmp-stranger", "1");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((dir.Path() / "hisc.txt.tmp-stranger").c_str(), Nobody, Nobody), 0);
  }
  Put(dir.Path() / "hisc.txt.lock", "");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((dir.Path() / "hisc.txt.lock").c_str(), Nobody, Nobody), 0);
  }
  fs::permissions(dir.Path() / "hisc.txt.lock", fs::perms(0));
  EXPECT_EQ(WriteScore(file, 20), 20);
  EXPECT_EQ(Contents(file), "20");
  EXPECT_TRUE(fs::is_directory(dir.Path() / "hisc.txt.tmp-abcdefgh"));
  EXPECT_TRUE(fs::exists(dir.Path() / "hisc.txt.tmp-stranger"));
}

TEST(HighScoreFiles, ASaveNeverLowersTheScoreAnotherGameSaved) {
  testing::TempDir dir;
  const fs::path file = dir.Path() / "hisc.txt";
  Put(file, "548");
  EXPECT_EQ(WriteScore(file, 100), 548);
  EXPECT_EQ(Contents(file), "548");
}

// The save at every start and display switch mostly finds the file holding
// the very digits it would write: that file is left as it is (no new file,
// no wait for the disk); the same score in any other bytes is rewritten.
TEST(HighScoreFiles, AFileAlreadyHoldingTheDigitsIsLeftAsItIs) {
  struct Case {
    const char* Held;
    std::int32_t Saved;
    bool Rewritten;
  };
  for (const Case& c : {Case{"548", 548, false}, Case{"548", 100, false}, Case{"548\n", 548, true},
                        Case{" 548", 548, true}, Case{"0548", 548, true}, Case{"548", 549, true}}) {
    SCOPED_TRACE(c.Held);
    testing::TempDir dir;
    const fs::path file = dir.Path() / "hisc.txt";
    Put(file, c.Held);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    int replaced = 0;
    platform::posix::ScoreFileSteps steps;
    steps.BeforeReplace = [&](const fs::path&) { ++replaced; };
    const std::int32_t written = WriteScore(file, c.Saved, steps);
    EXPECT_EQ(written, std::max<std::int32_t>(548, c.Saved));
    EXPECT_EQ(Contents(file), std::to_string(written));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(replaced, c.Rewritten ? 1 : 0);
    EXPECT_EQ(after.st_ino != before.st_ino, c.Rewritten);
  }
}

// Saves of rising values, killed at random moments: after each kill the
// file holds a valid score, never lower than after the kill before.
void KillDuringSaves(const fs::path& file, int kills) {
  std::mt19937 random(12345);
  std::int32_t floor = ReadScore(file);
  for (int i = 0; i < kills; ++i) {
    const ::pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (std::int32_t value = floor + 1;; value += 1 + value % 7) {
        try {
          WriteScore(file, value);
        } catch (const shell::EInOutError&) {
          ::_exit(1);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "a save failed";
    const std::string bytes = Contents(file);
    ASSERT_FALSE(bytes.empty()) << "kill " << i;
    std::int32_t now = 0;
    ASSERT_EQ(ErrorOf([&] { now = shell::ParseHighScore(bytes); }), std::nullopt) << "kill " << i << ": " << bytes;
    ASSERT_GE(now, floor) << "kill " << i;
    floor = now;
  }
}

TEST(HighScoreKill, ThreeHundredKillsThroughTheTemporaryFileLoseNothing) {
  testing::TempDir dir;
  Put(dir.Path() / "hisc.txt", "1");
  KillDuringSaves(dir.Path() / "hisc.txt", 300);
  // What the killed saves left behind goes with the next save.
  WriteScore(dir.Path() / "hisc.txt", 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(HighScoreKill, ThreeHundredKillsInPlaceLoseNothing) {
  testing::TempDir dir;
  const fs::path folder = dir.Path() / "locked";
  fs::create_directory(folder);
  Put(folder / "hisc.txt", "1");
  fs::permissions(folder, fs::perms(0555));
  KillDuringSaves(folder / "hisc.txt", 300);
  fs::permissions(folder, fs::perms(0755));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Games saving into one folder at once: every save succeeds and the file
// ends with the best score of any of them.
void SaveTogether(int games) {
  testing::TempDir dir;
  const fs::path file = dir.Path() / "hisc.txt";
  Put(file, "0");
  constexpr int Saves = 60;
  std::vector<::pid_t> children;
  for (int g = 0; g < games; ++g) {
    const ::pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failed = 0;
      // Each game has its own scores; the last game's are the best.
      for (int i = 0; i < Saves; ++i) {
        try {
          const std::int32_t value = (g + 1) * 1000 + i;
          if (WriteScore(file, value) < value) ++failed;
        } catch (const shell::EInOutError&) {
          ++failed;
        }
      }
      ::_exit(failed);
    }
    children.push_back(child);
  }
  for (const ::pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed saves: " << WEXITSTATUS(status);
  }
  EXPECT_EQ(Contents(file), std::to_string(games * 1000 + Saves - 1));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(HighScoreTogether, TwoGamesSavingAtOnce) { SaveTogether(2); }
TEST(HighScoreTogether, SixGamesSavingAtOnce) { SaveTogether(6); }

// The game around it: a file that could not be read is not written over
// until a game has earned a score, and then it is kept beside it.
class WriteLog final : public shell::HighScoreLog {
 public:
  void Written(std::int32_t value, bool ok) override { Writes.emplace_back(value, ok); }
  std::vector<std::pair<std::int32_t, bool>> Writes;
};

TEST(HighScoreGame, AFileThatCouldNotBeReadIsLeftAloneUntilARealScore) {
  testing::GameOptions options;
  options.HighScore =
      "\xEF\xBB\xBF"
      "123";
  options.Show = false;
  testing::HeadlessGame game(options);
  WriteLog log;
  game.Form->HighScores = &log;
  game.Application.ShowMainForm(*game.Form);
  ASSERT_EQ(game.Platform.Errors.Shown.size(), 1U);
  EXPECT_EQ(game.Platform.Errors.Shown[0].second, "入力値が数値ではありません.");
  EXPECT_TRUE(game.Form->DXTimer1.Enabled()) << "the display started";
  game.Frame();
  game.Key(shell::VK_UP, /*alt=*/true);
  game.Frame();
  EXPECT_TRUE(game.Form->DXTimer1.Enabled()) << "the switch went through";
  const fs::path file = game.Folder.Path() / "hisc.txt";
  EXPECT_EQ(Contents(file), options.HighScore);
  EXPECT_TRUE(log.Writes.empty()) << "left-out writes are no attempts";

  game.Game().GrandBest = 3210;
  game.Key(shell::VK_UP, /*alt=*/true);
  game.Frame();
  EXPECT_EQ(Contents(file), "3210");
  EXPECT_EQ(Contents(game.Folder.Path() / "hisc.txt.bad"), options.HighScore);
  game.Application.CloseMainForm(*game.Form);
  EXPECT_EQ(log.Writes, (std::vector<std::pair<std::int32_t, bool>>{{3210, true}, {3210, true}}));
  EXPECT_EQ(game.Platform.Errors.Shown.size(), 1U);
}

TEST(HighScoreGame, TheSaveReportsTheValueWrittenWhenAnotherGameDidBetter) {
  testing::GameOptions options;
  options.HighScore = "100";
  testing::HeadlessGame game(options);
  WriteLog log;
  game.Form->HighScores = &log;
  Put(game.Folder.Path() / "hisc.txt", "548");
  game.Application.CloseMainForm(*game.Form);
  EXPECT_EQ(log.Writes, (std::vector<std::pair<std::int32_t, bool>>{{548, true}}));
  EXPECT_EQ(game.Game().GrandBest, 100) << "the game's own value is its own";
}

// A new grand best is saved in the frame of the game-over screen that
// raises it, under the rules of every save; a best that is not new saves
// nothing, and a failed save shows its box once while the screen goes on.
TEST(HighScoreGame, ANewBestIsSavedInTheFrameThatMakesIt) {
  struct Case {
    const char* Name;
    const char* Stored;
    bool ReadOnly;
    std::int32_t Score;
    std::vector<std::pair<std::int32_t, bool>> Writes;
    const char* After;
    std::size_t Boxes;
  };
  for (const Case& c :
       {Case{"a new best", "100", false, 548, {{548, true}}, "548", 0}, Case{"a tie", "548", false, 548, {}, "548", 0},
        Case{"below the best", "600", false, 548, {}, "600", 0},
        Case{"a file that cannot be written", "100", true, 548, {{548, false}}, "100", 1}}) {
    testing::HeadlessGame game({.HighScore = c.Stored});
    if (c.ReadOnly) fs::permissions(game.Scores.Path(), fs::perms(0444));
    WriteLog log;
    game.Form->HighScores = &log;
    core::GameVariables& g = game.Game();
    g.GameState = core::gsPlay;
    g.Score = c.Score;
    g.Mode = 1;
    g.Ticks = 0;
    // The collapse clock reaches 61, the game-over screen's first frame,
    // in the first of these play steps.
    g.GameOverTicks = 60;
    for (int step = 0; step < 3; ++step) {
      game.Form->PlayStep(16);
      if (step == 0) {
        ASSERT_EQ(g.GameOverTicks, 61);
        EXPECT_EQ(log.Writes, c.Writes) << c.Name << ": in the screen's first frame";
        EXPECT_EQ(Contents(game.Scores.Path()), c.After) << c.Name;
      }
    }
    EXPECT_EQ(log.Writes, c.Writes) << c.Name << ": once";
    EXPECT_EQ(game.Platform.Errors.Shown.size(), c.Boxes) << c.Name;
    EXPECT_EQ(g.GrandBest, std::max(c.Score, std::stoi(c.Stored))) << c.Name;
    EXPECT_EQ(g.GameState, core::gsPlay) << c.Name << ": the screen goes on";
  }
}

}  // namespace
}  // namespace kirruvat
