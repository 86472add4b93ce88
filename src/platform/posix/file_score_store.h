// The desktop's score store: "hisc.txt", one signed decimal number with
// no line break, in a folder of the player's. Every save is atomic, never
// lowers what another game saved, and touches nothing but a regular file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/score_store.h"

namespace kirruvat::platform::posix {

// The steps of a save, as a watcher outside sees them (tests stop a save
// half-way and check the order of its flushes).
enum class SaveStep {
  TemporaryWritten,  // the digits are in the temporary file beside the old one
  TemporaryFlushed,  // ... and on the disk
  Replaced,          // the temporary file took the old one's name
  InPlaceWritten,    // in-place: the digits and a blank over the old contents
  InPlaceFlushed,    // ... on the disk
  InPlaceCut,        // the file was cut to the digits
  InPlaceCutFlushed  // ... and that is on the disk
};

struct ScoreFileSteps {
  // Runs when the new value is on the disk in the temporary file beside
  // the old one, just before it replaces the old file.
  std::function<void(const std::filesystem::path& temporary)> BeforeReplace;
  // Runs in an in-place write when the new digits and a blank are over the
  // start of the old contents, just before the file is cut to the digits.
  std::function<void()> BeforeCut;
  // Runs after each step of the save that got through.
  std::function<void(SaveStep)> Done;
};

// Reads the file. Only a regular file is read (anything else is error 5,
// and no pipe or device is ever opened). A symbolic link is followed only
// where nobody but the player could have planted it: it belongs to the
// player, or its folder is writable by its owner alone (who owns the link
// too, or is the player). Any other link is error 5, and neither it nor
// what it names is touched.
ScoreOutcome ReadScoreFile(const std::filesystem::path& file);

// Saves a score; the outcome's value is the value written: the larger of
// `value` and the score the file holds now. Saves of several games are
// serialised by an advisory lock on the folder. A failure never leaves the
// file without a valid value:
// - normally the digits go to a temporary file of a name no other save
//   uses, reach the disk, and then replace the old file in one step (what
//   a save killed half-way left behind is cleared by the next one);
// - a folder that takes no new file (no write permission bit, or refused
//   by the system) gets the digits written over the start of the existing
//   file, followed by a blank, before the file is cut to the digits, so
//   that every moment of the write reads as the old or the new value;
// - a file that holds no valid score is first kept beside it under its
//   name with ".bad" (replacing an older one), and a save that cannot
//   keep it is refused with error 5 rather than destroying it;
// - a file without any write permission bit is refused with error 5 for
//   every user, the administrator too, and so is anything but a regular
//   file.
ScoreOutcome WriteScoreFile(const std::filesystem::path& file, std::int32_t value, const ScoreFileSteps& steps = {});

// The game's error number for a system error number (errno).
int ErrorCodeOf(int error, bool writing);

class FileScoreStore final : public ScoreStore {
 public:
  explicit FileScoreStore(std::filesystem::path file) : File(std::move(file)) {}
  ScoreOutcome Read() override { return ReadScoreFile(File); }
  ScoreOutcome Write(std::int32_t value) override { return WriteScoreFile(File, value, Steps); }
  [[nodiscard]] const std::filesystem::path& Path() const { return File; }
  ScoreFileSteps Steps;

 private:
  std::filesystem::path File;
};

}  // namespace kirruvat::platform::posix
