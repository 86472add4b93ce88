// "hisc.txt" at a path of the test's, read and written as the game does it
// (the desktop's file store, failures raised as the game's I/O error).
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/posix/file_score_store.h"
#include "shell/hisc_file.h"

namespace kirruvat::testing {

inline std::int32_t ReadScore(const std::filesystem::path& file) {
  platform::posix::FileScoreStore store(file);
  return shell::ReadHighScore(store);
}

inline std::int32_t WriteScore(const std::filesystem::path& file, std::int32_t value,
                               const platform::posix::ScoreFileSteps& steps = {}) {
  platform::posix::FileScoreStore store(file);
  store.Steps = steps;
  return shell::WriteHighScore(store, value);
}

}  // namespace kirruvat::testing
