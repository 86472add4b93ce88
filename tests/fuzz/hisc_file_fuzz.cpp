// The high-score file's whole read and save on a real file: whatever the
// file holds, a read then a save then a read gives the larger of the two
// values (or keeps a file that held no score beside it as ".bad"), and
// nothing crashes or hangs. The first byte chooses the folder (bit 0: one
// that takes no new file, so the save goes in place); the next four are
// the score to save; the rest is the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "../support/score_file.h"
#include "shell/errors.h"
#include "shell/hisc_file.h"

namespace {

namespace fs = std::filesystem;
using kirruvat::shell::EInOutError;

const fs::path& Folder() {
  static const fs::path folder = [] {
    std::string name = (fs::temp_directory_path() / "kirruvat-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    return fs::path(name);
  }();
  return folder;
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::int32_t> Read(const fs::path& file) {
  try {
    return kirruvat::testing::ReadScore(file);
  } catch (const EInOutError& e) {
    if (e.ErrorCode() != 106) __builtin_trap();  // a regular file of ours reads or is no number
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const bool inPlace = (data[0] & 1U) != 0;
  std::int32_t value = 0;
  std::memcpy(&value, data + 1, sizeof value);
  const std::string contents(reinterpret_cast<const char*>(data + 5), size - 5);

  const fs::path file = Folder() / "hisc.txt";
  const fs::path bad = Folder() / "hisc.txt.bad";
  ::chmod(Folder().c_str(), 0755);
  fs::remove(bad);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
  if (inPlace) ::chmod(Folder().c_str(), 0555);

  const std::optional<std::int32_t> before = Read(file);
  std::optional<std::int32_t> written;
  try {
    written = kirruvat::testing::WriteScore(file, value);
  } catch (const EInOutError& e) {
    // Only a file without a score in a folder that cannot keep it aside
    // refuses the save, and then it is untouched.
    if (before || !inPlace || e.ErrorCode() != 5 || Contents(file) != contents) __builtin_trap();
  }
  if (written) {
    const std::int32_t expected = before ? std::max(*before, value) : value;
    if (*written != expected || Read(file) != expected) __builtin_trap();
    if (!before && Contents(bad) != contents) __builtin_trap();
    if (before && fs::exists(bad)) __builtin_trap();
  }
  ::chmod(Folder().c_str(), 0755);
  return 0;
}
