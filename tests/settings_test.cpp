// The player's settings: the file's text, the keys, the command line, and
// the file itself (atomic, bounded, never a FIFO).
#include "shell/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/settings_file.h"

namespace kirruvat::shell {
namespace {

TEST(Settings, TheTextGivesBackWhatWasWritten) {
  // The fields are music volume, cue volume, mute, symbol mode and calm mode. The first four
  // differ from the defaults 100, 100, off, off, so a field lost on the way would show.
  const PlayerSettings changed{30, 0, true, true, false};
  const ReadSettings read = ParseSettings(FormatSettings(changed));
  EXPECT_EQ(read.Settings, changed);
  EXPECT_EQ(read.Warning, "");
}

// A bad line costs only its own setting, and good lines after it still count. Several bad lines
// give one warning, which starts with the first of them.
TEST(Settings, DamagedLinesKeepTheirDefaultsWithOneWarning) {
  struct Case {
    const char* Text;
    PlayerSettings Expected;
    const char* WarningStart;  // empty: no warning
  };
  // Out-of-range numbers are refused, not clamped: cue_volume = -5 leaves 100, not 0, and 5x is
  // not read as 5. An unknown key passes without a warning, so a file with newer settings can
  // still be read. Spaces around a key or value and CRLF line ends are accepted.
  const Case cases[] = {
      {"", {}, ""},
      {"# only a comment\n\n", {}, ""},
      {"  music_volume=40 \r\nmute = on\n", {40, 100, true, false, false}, ""},
      {"a_newer_setting = whatever\ncalm_mode = yes\n", {100, 100, false, false, true}, ""},
      {"music_volume = 101\ncue_volume = 20\n", {100, 20, false, false, false}, "line 1 (\"music_volume = 101\")"},
      {"cue_volume = -5\n", {}, "line 1"},
      {"cue_volume = 5x\n", {}, "line 1"},
      {"symbol_mode\nmute = maybe\nmusic_volume = 70\n", {70, 100, false, false, false}, "line 1 (\"symbol_mode\")"},
      {"\x01\x02garbage\xff", {}, "line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const ReadSettings read = ParseSettings(c.Text);
    EXPECT_EQ(read.Settings, c.Expected);
    // rfind from position 0 tests for a prefix. An empty prefix matches any text, so the next
    // check is what makes sure that a case without a warning really gave none.
    EXPECT_EQ(read.Warning.rfind(c.WarningStart, 0), 0U) << read.Warning;
    EXPECT_EQ(read.Warning.empty(), std::string(c.WarningStart).empty()) << read.Warning;
  }
}

// The return value says whether the key was taken, not whether anything changed: F6 at full music
// volume is taken and leaves the settings as they were.
TEST(Settings, KeysChangeOneSettingEachAndNothingWithAlt) {
  struct Case {
    std::uint16_t Key;
    bool Alt;
    bool Taken;
    PlayerSettings After;
  };
  // Music starts at the top and cues at the bottom, so both limits are tried as well as the steps
  // of 10, from 100 to 90 and from 0 to 10.
  const PlayerSettings start{100, 0, false, false, false};
  const Case cases[] = {
      {113, false, true, {100, 0, false, true, false}},    // F2 symbol mode
      {114, false, true, {100, 0, false, false, true}},    // F3 calm mode
      {115, false, true, {100, 0, true, false, false}},    // F4 mute
      {116, false, true, {90, 0, false, false, false}},    // F5 music down
      {117, false, true, {100, 0, false, false, false}},   // F6 music up, already full
      {118, false, true, {100, 0, false, false, false}},   // F7 cues down, already silent
      {119, false, true, {100, 10, false, false, false}},  // F8 cues up
      {112, false, false, start},                          // F1 is the game's
      {27, false, false, start},                           // Esc is the game's
      {115, true, false, start},                           // Alt+F4 is the window manager's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Key);
    // A fresh copy for every key, so that the changes do not add up from case to case.
    PlayerSettings settings = start;
    EXPECT_EQ(ApplySettingsKey(settings, c.Key, c.Alt), c.Taken);
    EXPECT_EQ(settings, c.After);
  }
}

TEST(Settings, CommandLine) {
  struct Case {
    std::vector<std::string_view> Arguments;
    const char* ErrorStart;
    PlayerSettings After;  // from the defaults
  };
  // Options work from left to right: --symbols followed by --no-symbols ends with symbols off. An
  // option that takes a value reports an error if it stands last.
  const Case cases[] = {
      {{}, "", {}},
      {{"--mute", "--symbols", "--calm", "--music-volume", "0", "--cue-volume", "55"}, "", {0, 55, true, true, true}},
      {{"--symbols", "--no-symbols"}, "", {}},
      {{"--music-volume"}, "--music-volume needs a value", {}},
      {{"--cue-volume", "200"}, "--cue-volume takes a whole number from 0 to 100", {}},
      {{"--fullscreen"}, "unknown option '--fullscreen'", {}},
      {{"--replay"}, "--replay needs a value", {}},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.Arguments);
    EXPECT_EQ(line.Error.rfind(c.ErrorStart, 0), 0U) << line.Error;
    EXPECT_EQ(line.Error.empty(), std::string(c.ErrorStart).empty()) << line.Error;
    PlayerSettings settings;
    // Applied even after an error, to show that a refused command line leaves the defaults
    // untouched.
    ApplyCommandLine(line, settings);
    EXPECT_EQ(settings, c.After);
  }
  // These options do not exclude one another: help, version, window and a replay file are all
  // recorded from a single line.
  const std::vector<std::string_view> all{"--help", "--version", "--window", "--replay", "a.kvr"};
  const CommandLine line = ParseCommandLine(all);
  EXPECT_TRUE(line.Help && line.Version && line.Window);
  EXPECT_EQ(line.ReplayFile, "a.kvr");
}

// Gives every test a path of its own to work under. The process id keeps test programs running at
// the same time apart. SetUp removes leftovers but does not create the folder; a test that needs
// it to exist makes it.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = std::filesystem::temp_directory_path() / ("kirruvat-settings-" + std::to_string(::getpid()));
    std::filesystem::remove_all(Folder);
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }
  std::filesystem::path Folder;
};

TEST_F(SettingsFile, PathFollowsTheXdgRules) {
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  // Copied before the first setenv, since changing the environment may invalidate the pointer from
  // getenv.
  const std::string keep = oldConfig != nullptr ? oldConfig : "";
  ::setenv("HOME", "/home/player", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(platform::posix::SettingsPath(), "/cfg/kirruvat/settings.ini");
  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // relative: ignored
  // With a relative XDG_CONFIG_HOME the path falls back to .config under HOME, just as when the
  // variable is unset.
  EXPECT_EQ(platform::posix::SettingsPath(), "/home/player/.config/kirruvat/settings.ini");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(platform::posix::SettingsPath(), "/home/player/.config/kirruvat/settings.ini");
  // Put back only if it was set at the start; otherwise it stays unset, as it was.
  if (oldConfig != nullptr) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

TEST_F(SettingsFile, WrittenWholeIntoANewFolderAndReadBack) {
  // None of these folders exists yet, so the write has to create the whole chain.
  const std::filesystem::path path = Folder / "deep" / "kirruvat" / "settings.ini";
  std::string error;
  // A missing file gives no text and no error, which lets a caller tell a first start from a file
  // that was refused.
  EXPECT_FALSE(platform::posix::ReadSettingsFile(path, error));
  EXPECT_EQ(error, "");  // no file: the defaults, quietly
  ASSERT_TRUE(platform::posix::WriteSettingsFile(path, "mute = true\n", error)) << error;
  // The second write goes over an existing file, and reading back must give its text alone.
  ASSERT_TRUE(platform::posix::WriteSettingsFile(path, "mute = false\n", error)) << error;
  EXPECT_EQ(platform::posix::ReadSettingsFile(path, error), "mute = false\n");
  // No file with the added .new ending may remain beside the settings after a successful write.
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".new"));
}

TEST_F(SettingsFile, WhatIsNoSettingsFileIsNotRead) {
  std::filesystem::create_directories(Folder);
  std::string error;
  // A FIFO: opening it for reading would wait for a writer for ever.
  const std::filesystem::path fifo = Folder / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(platform::posix::ReadSettingsFile(fifo, error));
  EXPECT_EQ(error, "it is not a regular file");
  error.clear();
  // A folder can be opened for reading on POSIX systems, so a successful open is not enough to
  // tell a settings file.
  EXPECT_FALSE(platform::posix::ReadSettingsFile(Folder, error));
  EXPECT_EQ(error, "it is not a regular file");
  error.clear();
  const std::filesystem::path large = Folder / "large.ini";
  // 102400 bytes of '#' would be a single harmless comment, so size is the one reason to refuse
  // it. The temporary stream closes at the end of the statement, so the data is in the file before
  // it is read.
  std::ofstream(large) << std::string(100 * 1024, '#');
  EXPECT_FALSE(platform::posix::ReadSettingsFile(large, error));
  EXPECT_NE(error.find("larger than any settings file"), std::string::npos) << error;
  // A folder that cannot be made: said, nothing written.
  std::ofstream(Folder / "file") << "x";
  error.clear();
  // A regular file stands where the folder is needed. The wording of the error is left open; it
  // just must not be empty.
  EXPECT_FALSE(platform::posix::WriteSettingsFile(Folder / "file" / "settings.ini", "x", error));
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace kirruvat::shell
