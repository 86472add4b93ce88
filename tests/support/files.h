// Small helpers for the tests of the game's files: a file's whole bytes,
// a file written with given bytes, and the error code a call raises.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "shell/errors.h"

namespace kirruvat::testing {

inline std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Put(const std::filesystem::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

// The error code a call raises, or none.
template <typename F>
std::optional<int> ErrorOf(F&& f) {
  try {
    f();
  } catch (const shell::EInOutError& e) {
    return e.ErrorCode();
  }
  return std::nullopt;
}

}  // namespace kirruvat::testing
