// "hisc.txt": the read rule, the bytes written, the errors and their
// messages, the crash-safe replacement, and what start-up does with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>

#include "shell/errors.h"
#include "shell/hisc_file.h"
#include "shell/hisc_text.h"
#include "support/files.h"
#include "support/headless_game.h"
#include "support/score_file.h"

namespace kirruvat {
namespace {

namespace fs = std::filesystem;

using testing::Contents;
using testing::ErrorOf;
using testing::Put;
using testing::ReadScore;
using testing::WriteScore;

// Exercises the high-score file at two levels: ReadScore and WriteScore on files in a temporary
// folder, then a whole headless game that reads the file at start-up and writes it later. The
// write tests compare the exact bytes, the permissions and the number of entries left in the
// folder, because a replacement goes through a second file beside the first. Callbacks in
// ScoreFileSteps run between the steps of a write, so a test can look at the disk half-way, end
// the process there or make the next step fail. Errors arrive as EInOutError, and the tests check
// its code, its message or the text shown to the player.
struct ReadCase {
  const char* Name;
  std::string Contents;
  std::optional<std::int32_t> Value;  // none: error 106
};

// GoogleTest finds this overload by argument-dependent lookup, so a failure names the case instead
// of dumping its contents, which may be thousands of blanks.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.Name; }

class ReadRule : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRule, TakesTheFirstWord) {
  const ReadCase c = GetParam();
  testing::TempDir dir;
  const fs::path file = dir.Path() / "hisc.txt";
  Put(file, c.Contents);
  // ErrorOf yields an optional code, so a read that raises nothing gives an empty result, which is
  // unequal to 106 and fails as well.
  if (c.Value) {
    EXPECT_EQ(ReadScore(file), *c.Value);
  } else {
    EXPECT_EQ(ErrorOf([&] { ReadScore(file); }), 106);
  }
}

// Cut to 32 ones this is still far above 2147483647, so it fails with or without the cut. The row
// with 31 zeros and "12" shows the cut itself: the 33rd character, the 2, is dropped and 1
// remains, where an uncut read would give 12.
const std::string Digits33(33, '1');

// The split literals matter: a hex escape swallows every hex digit after it, so "\x1A" must end
// before "123". Strings with a NUL pass their length, since the constructor would otherwise stop
// at the first NUL. -2147483647 - 1 spells the smallest value without the literal 2147483648,
// which does not fit an int. The last two rows pin the read limit: blanks alone up to it count as
// 0, but a word that starts beyond it is an error, not a 0.
INSTANTIATE_TEST_SUITE_P(
    Contents, ReadRule,
    ::testing::Values(
        ReadCase{"digits", "12345", 12345}, ReadCase{"blanks and a line break", "  42\r\n", 42},
        ReadCase{"more words", "7 and more words", 7}, ReadCase{"empty", "", 0}, ReadCase{"blank", " \t\r\n  ", 0},
        ReadCase{"letters", "abc", std::nullopt}, ReadCase{"digits then letters", "12ab", std::nullopt},
        ReadCase{"just over", "2147483648", std::nullopt}, ReadCase{"largest", "2147483647", 2147483647},
        ReadCase{"smallest", "-2147483648", -2147483647 - 1}, ReadCase{"just under", "-2147483649", std::nullopt},
        ReadCase{"plus", "+5", 5}, ReadCase{"lone sign", "-", std::nullopt}, ReadCase{"two signs", "--5", std::nullopt},
        ReadCase{"hexadecimal", "0x10", std::nullopt}, ReadCase{"dollar hex", "$10", std::nullopt},
        ReadCase{"leading zeros", "007", 7},
        ReadCase{"Ctrl+Z before the digits",
                 "  \x1A"
                 "123",
                 0},
        ReadCase{"Ctrl+Z ends the word",
                 "12\x1A"
                 "34",
                 12},
        ReadCase{"NUL byte is a blank",
                 std::string("\0"
                             "99",
                             3),
                 99},
        ReadCase{"NUL byte ends the word",
                 std::string("5\0"
                             "6",
                             3),
                 5},
        ReadCase{"33 digits are cut to 32, too large", Digits33, std::nullopt},
        ReadCase{"cut to 32 characters", std::string(31, '0') + "12", 1},
        ReadCase{"word after many blanks", std::string(4000, ' ') + "77", 77},
        ReadCase{"blanks up to the read limit", std::string(shell::HighScoreReadLimit, ' '), 0},
        ReadCase{"more blanks than the read limit", std::string(shell::HighScoreReadLimit, ' ') + "77", std::nullopt}));

TEST(HighScoreRead, OpenErrorsCarryTheTablesCodesAndMessages) {
  testing::TempDir dir;
  struct Case {
    fs::path File;
    int Code;
    const char* Message;
  };
  // A missing file and a missing folder on the way to it give different codes, 2 and 3. A name of
  // 300 characters, longer than file systems usually take, counts as a bad name too, and opening
  // the folder itself is a refused access.
  const Case cases[] = {
      {dir.Path() / "hisc.txt", 2, "ファイルが見つかりません"},
      {dir.Path() / "no-such-folder" / "hisc.txt", 3, "不正なファイル名です"},
      {dir.Path() / std::string(300, 'x'), 3, "不正なファイル名です"},
      {dir.Path(), 5, "ファイルへのアクセスが拒否されました"},
  };
  for (const Case& c : cases) {
    try {
      ReadScore(c.File);
      ADD_FAILURE() << c.File << " read without error";
    } catch (const shell::EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code) << c.File;
      // The exception's own text has no full stop at the end; the texts compared through
      // ErrorBoxText further down have one added.
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST(HighScoreRead, TooManyOpenFilesIsError4AndLeavesNoDescriptorBehind) {
  // The sanitizers' own checks need descriptors too; with none left they
  // report the error's construction as a fault of theirs. (gcc and clang
  // say they are on in different ways.)
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "no free descriptors for the sanitizers' checks";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "no free descriptors for the sanitizers' checks";
#endif
#endif
  testing::TempDir dir;
  const fs::path file = dir.Path() / "hisc.txt";
  Put(file, "1");
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  // Only the soft limit drops, which keeps the filling loop short. The hard limit stays, so the
  // old value can be set again without privileges.
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  // Opens until the first failure, when the process has no free descriptor left; the loop has no
  // other end.
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
  const auto code = ErrorOf([&] { ReadScore(file); });
  // The descriptors and the limit are given back before the result is checked, so that reporting a
  // failure can open files again.
  for (const int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(code, 4);
}

TEST(HighScoreRead, AWordThatIsNoNumberLeavesTheFileClosed) {
  testing::TempDir dir;
  const fs::path file = dir.Path() / "hisc.txt";
  Put(file, "abc");
  // open returns the lowest free descriptor number. If the failed read kept one open, the second
  // probe would get a higher number than the first.
  const int before = ::open("/dev/null", O_RDONLY);
  ::close(before);
  EXPECT_EQ(ErrorOf([&] { ReadScore(file); }), 106);
  const int after = ::open("/dev/null", O_RDONLY);
  ::close(after);
  EXPECT_EQ(after, before) << "the read left a descriptor open";
}

TEST(HighScoreWrite, WritesBareDigitsAndLeavesNothingElse) {
  testing::TempDir dir;
  const fs::path file = dir.Path() / "hisc.txt";
  // The old text is longer than any value written below, so a write that failed to shorten the
  // file would leave a visible tail. Its number is the smallest possible, so none of the values is
  // lower than the stored one.
  Put(file, "-2147483648 old text that is longer");
  fs::permissions(file, fs::perms(0640));
  // The values rise because a write keeps a higher score already in the file: after 12345, writing
  // 0 would leave 12345. The first value equals the stored one, and the file must still be reduced
  // to bare digits.
  for (const auto& [value, bytes] : {std::pair<std::int32_t, std::string>{-2147483647 - 1, "-2147483648"},
                                     {-7, "-7"},
                                     {0, "0"},
                                     {12345, "12345"},
                                     {2147483647, "2147483647"}}) {
    EXPECT_EQ(WriteScore(file, value), value);
    EXPECT_EQ(Contents(file), bytes);
  }
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640)) << "the replacement keeps the file's permissions";
  // Counts the entries of the folder; 1 means hisc.txt alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST(HighScoreWrite, CreatesAMissingFile) {
  testing::TempDir dir;
  WriteScore(dir.Path() / "hisc.txt", 42);
  EXPECT_EQ(Contents(dir.Path() / "hisc.txt"), "42");
}

TEST(HighScoreWrite, FollowsALinkInsteadOfReplacingIt) {
  testing::TempDir dir;
  Put(dir.Path() / "scores", "1");
  // The relative target is resolved from the link's own folder. A rename onto the link's path
  // would swap the link for a plain file and leave "scores" at 1.
  fs::create_symlink("scores", dir.Path() / "hisc.txt");
  WriteScore(dir.Path() / "hisc.txt", 500);
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "hisc.txt"));
  EXPECT_EQ(Contents(dir.Path() / "scores"), "500");
}

// Root may write anywhere; the game still treats a file or folder without
// any write permission bit as read-only, as the player's system would.
TEST(HighScoreWrite, AReadOnlyFileIsRefusedAndKeepsItsValue) {
  testing::TempDir dir;
  const fs::path file = dir.Path() / "hisc.txt";
  Put(file, "777");
  fs::permissions(file, fs::perms(0444));
  try {
    // 5 is below the stored 777, yet the write must report the refusal instead of passing quietly
    // because nothing needs to change.
    WriteScore(file, 5);
    ADD_FAILURE() << "written";
  } catch (const shell::EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 5);
    EXPECT_EQ(shell::ErrorBoxText(e.what()), "ファイルへのアクセスが拒否されました.");
  }
  EXPECT_EQ(Contents(file), "777");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0444));
}

TEST(HighScoreWrite, AFolderThatTakesNoNewFileGetsTheValueInPlace) {
  testing::TempDir dir;
  const fs::path folder = dir.Path() / "locked";
  fs::create_directory(folder);
  Put(folder / "hisc.txt", "12 and a long tail");
  // Without write permission on the folder no second file can be created in it, which forces the
  // write into the existing file.
  fs::permissions(folder, fs::perms(0555));
  platform::posix::ScoreFileSteps watch;
  std::string halfway;
  // Runs after the new digits are in the file and before it is shortened. "12 and a long tail" has
  // become "88 and a long tail", whose first word already reads as 88, so a stop at this point
  // loses nothing.
  watch.BeforeCut = [&] { halfway = Contents(folder / "hisc.txt"); };
  WriteScore(folder / "hisc.txt", 88, watch);
  EXPECT_EQ(halfway, "88 and a long tail") << "the new digits and a blank before the cut";
  EXPECT_EQ(shell::ParseHighScore(halfway), 88);
  EXPECT_EQ(Contents(folder / "hisc.txt"), "88");
  // A lower score does not replace a higher one: the call returns the 88 it found, and the file
  // keeps it.
  EXPECT_EQ(WriteScore(folder / "hisc.txt", 5), 88);
  EXPECT_EQ(Contents(folder / "hisc.txt"), "88");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  // Without a file there is nothing to write into.
  fs::permissions(folder, fs::perms(0755));
  // Removing an entry needs write permission on the folder, so it is opened up for this line and
  // locked again before the next write.
  fs::remove(folder / "hisc.txt");
  fs::permissions(folder, fs::perms(0555));
  EXPECT_EQ(ErrorOf([&] { WriteScore(folder / "hisc.txt", 88); }), 5);
  EXPECT_FALSE(fs::exists(folder / "hisc.txt"));
  // Makes the folder writable again so that it can be emptied and deleted afterwards.
  fs::permissions(folder, fs::perms(0755));
}

TEST(HighScoreWrite, AFullDiskIsError101AndKeepsTheOldValue) {
  testing::TempDir dir;
  const fs::path file = dir.Path() / "hisc.txt";
  Put(file, "4000");
  // A file-size limit of 0 stands in for a full disk: every write of data fails.
  const auto fullDisk = [&] {
    // By default SIGXFSZ kills the process. With the signal ignored, the write call fails instead
    // and the error takes the normal path.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit none{};
    ::setrlimit(RLIMIT_FSIZE, &none);
    try {
      WriteScore(file, 9000);
    } catch (const shell::EInOutError& e) {
      // The child exits with 101 only if both the code and the message are right; a wrong message
      // or a write that succeeds ends in exit code 0.
      if (shell::ErrorBoxText(e.what()) == "ディスクがいっぱいです.") ::_exit(e.ErrorCode());
    }
    ::_exit(0);
  };
  // EXPECT_EXIT runs the lambda in a child process, so the signal setting and the limit never
  // touch the test process, which then inspects the folder.
  EXPECT_EXIT(fullDisk(), ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(Contents(file), "4000");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST(HighScoreWrite, OtherSystemErrorsShowTheirNumber) {
  EXPECT_EQ(platform::posix::ErrorCodeOf(EBUSY, true), 32);
  // 32 has no message of its own, so the box falls back to a general text with the number.
  EXPECT_EQ(shell::ErrorBoxText(shell::EInOutError(32).what()), "I/O エラー (32)");
  EXPECT_EQ(platform::posix::ErrorCodeOf(ENOSPC, true), 101);
  EXPECT_EQ(platform::posix::ErrorCodeOf(EROFS, true), 5);
}

TEST(HighScoreWrite, ACrashBeforeTheReplacementKeepsTheOldValue) {
  testing::TempDir dir;
  const fs::path file = dir.Path() / "hisc.txt";
  Put(file, "4000");
  platform::posix::ScoreFileSteps crash;
  // _exit runs no destructors, so nothing gets the chance to remove the temporary file. Exit code
  // 3 also proves that the write got as far as this step.
  crash.BeforeReplace = [](const fs::path&) { ::_exit(3); };
  // The write runs in a child process that dies at the worst moment.
  EXPECT_EXIT(WriteScore(file, 9000, crash), ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(ReadScore(file), 4000);
  std::vector<std::string> leftovers;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    if (entry.path() != file) leftovers.push_back(Contents(entry.path()));
  }
  EXPECT_EQ(leftovers, std::vector<std::string>{"9000"}) << "the new value was on the disk beside it";
  // The leftover does not get in the way of the next write, which clears it.
  WriteScore(file, 9000);
  EXPECT_EQ(Contents(file), "9000");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(HighScoreWrite, AFailedReplacementKeepsTheOldValueAndCleansUp) {
  testing::TempDir dir;
  const fs::path file = dir.Path() / "hisc.txt";
  Put(file, "4000");
  platform::posix::ScoreFileSteps block;
  // The old file turns into a folder with something in it: nothing can
  // be renamed over it.
  block.BeforeReplace = [&](const fs::path&) {
    fs::remove(file);
    fs::create_directory(file);
    Put(file / "keep", "4000");
  };
  // Only the presence of an error is checked, not which code it carries.
  EXPECT_TRUE(ErrorOf([&] { WriteScore(file, 9000, block); }).has_value());
  EXPECT_EQ(Contents(file / "keep"), "4000");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1) << "no temporary file left";
}

// Start-up: the read in FormCreate, the write at the first activation.
struct StartCase {
  const char* Name;
  bool FileThere;
  std::string Contents;
  std::int32_t GrandBest;
  const char* ErrorBox;  // empty: none
  // The bytes in the file after the first activation; for a file that held no number they equal
  // Contents.
  const char* Rewritten;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.Name; }

class HighScoreStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(HighScoreStart, ReadsShowsAndRewrites) {
  const StartCase c = GetParam();
  // Building the game runs the whole start-up, including the first activation, so both the read
  // and the rewrite are over when the checks begin.
  testing::HeadlessGame game({.Seed = 4242, .HighScore = c.Contents, .HighScoreFile = c.FileThere});
  EXPECT_EQ(game.Game().GrandBest, c.GrandBest);
  if (*c.ErrorBox == '\0') {
    EXPECT_TRUE(game.Platform.Errors.Shown.empty());
  } else {
    // ASSERT stops the test here if the list is empty, before the next lines index it.
    ASSERT_EQ(game.Platform.Errors.Shown.size(), 1U);
    EXPECT_EQ(game.Platform.Errors.Shown[0].first, "Kirruvat V1.00");
    EXPECT_EQ(game.Platform.Errors.Shown[0].second, c.ErrorBox);
  }
  // A failed read does not cut start-up short: the rest of FormCreate ran.
  EXPECT_EQ(game.Game().TodayBest, 3000);
  EXPECT_EQ(game.Form->Rand.RandSeed, 4242U);
  EXPECT_GT(game.Form->DXDraw1.DefColorTable.UsedCount(), 0);
  EXPECT_TRUE(game.Form->DXTimer1.Enabled());
  // ... and the first activation rewrote a file that held a score, and
  // kept one that did not.
  EXPECT_EQ(Contents(game.Folder.Path() / "hisc.txt"), c.Rewritten);
}

// "missing" and "abc" both show an error and start with 0, but only the missing file is then
// written, as "0"; unreadable text stays as the player left it. A byte-order mark is not a blank,
// so it belongs to the first word and makes it no number.
INSTANTIATE_TEST_SUITE_P(
    Files, HighScoreStart,
    ::testing::Values(StartCase{"digits", true, "12345", 12345, "", "12345"},
                      StartCase{"blanks and a line break", true, "  42\n", 42, "", "42"},
                      StartCase{"empty", true, "", 0, "", "0"},
                      StartCase{"missing", false, "", 0, "ファイルが見つかりません.", "0"},
                      StartCase{"not a number: kept", true, "abc", 0, "入力値が数値ではありません.", "abc"},
                      StartCase{"too large: kept", true, "2147483648", 0, "入力値が数値ではありません.", "2147483648"},
                      StartCase{"byte-order mark: kept", true,
                                "\xEF\xBB\xBF"
                                "123",
                                0, "入力値が数値ではありません.",
                                "\xEF\xBB\xBF"
                                "123"}));

TEST(HighScoreStart, TheFileIsWrittenAtEveryDisplaySwitchAndAtExit) {
  testing::HeadlessGame game({.HighScore = "100"});
  game.Frame();
  // A new value before each write tells the two apart: 5000 can only come from the display switch,
  // 6000 only from closing.
  game.Game().GrandBest = 5000;
  game.Key(shell::VK_UP, /*alt=*/true);
  // The key press waits in the event queue until this frame handles it.
  game.Frame();
  EXPECT_EQ(Contents(game.Folder.Path() / "hisc.txt"), "5000");
  game.Game().GrandBest = 6000;
  game.Application.CloseMainForm(*game.Form);
  EXPECT_EQ(Contents(game.Folder.Path() / "hisc.txt"), "6000");
  EXPECT_TRUE(game.Platform.Errors.Shown.empty());
}

TEST(HighScoreStart, AReadOnlyFileIsReportedAtEveryWriteAndKeepsItsValue) {
  // With Show off the file is read but the form is not yet activated, which leaves time to make
  // the file read-only before the first write.
  testing::HeadlessGame game({.HighScore = "100", .Show = false});
  fs::permissions(game.Folder.Path() / "hisc.txt", fs::perms(0444));
  game.Application.ShowMainForm(*game.Form);
  ASSERT_EQ(game.Platform.Errors.Shown.size(), 1U);
  EXPECT_EQ(game.Platform.Errors.Shown[0].second, "ファイルへのアクセスが拒否されました.");
  EXPECT_TRUE(game.Form->DXTimer1.Enabled()) << "the display started all the same";
  game.Game().GrandBest = 9000;
  game.Application.CloseMainForm(*game.Form);
  // One more message than before: closing tried to write 9000 and was refused again.
  EXPECT_EQ(game.Platform.Errors.Shown.size(), 2U);
  EXPECT_EQ(Contents(game.Folder.Path() / "hisc.txt"), "100");
}

}  // namespace
}  // namespace kirruvat
