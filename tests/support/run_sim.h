// Runs the headless runner as its own process in a folder, as a user
// would, keeping its standard output and error and the time it took.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace kirruvat::testing {

struct RunResult {
  int Code = -1;  // -1: it did not exit by itself
  std::string Out;
  std::string Err;
  std::chrono::steady_clock::duration Took{};
};

// KIRRUVAT_SIM names the runner; each test program is given it.
inline RunResult RunSim(const std::filesystem::path& dir, std::vector<std::string> args) {
  const std::filesystem::path out = dir / ".stdout";
  const std::filesystem::path err = dir / ".stderr";
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (freopen(out.c_str(), "wb", stdout) == nullptr || freopen(err.c_str(), "wb", stderr) == nullptr) _exit(126);
    std::string program = KIRRUVAT_SIM;
    std::vector<char*> argv{program.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  RunResult result;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) result.Code = WEXITSTATUS(status);
  result.Took = std::chrono::steady_clock::now() - start;
  result.Out = Contents(out);
  result.Err = Contents(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

}  // namespace kirruvat::testing
