#include "shell/hisc_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/errors.h"

namespace kirruvat::shell {

std::int32_t ParseHighScore(std::string_view contents) {
  std::size_t pos = 0;
  const auto isBlank = [](unsigned char c) { return c <= 32; };
  while (pos < contents.size() && contents[pos] != 26 && isBlank(static_cast<unsigned char>(contents[pos]))) ++pos;
  if (pos >= contents.size() || contents[pos] == 26) return 0;
  std::size_t end = pos;
  while (end < contents.size() && end - pos < 32 && contents[end] != 26 &&
         !isBlank(static_cast<unsigned char>(contents[end])))
    ++end;
  std::string_view word = contents.substr(pos, end - pos);
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  std::int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || ec != std::errc{} || ptr != word.data() + word.size()) throw EInOutError(106);
  return value;
}

std::int32_t ReadHighScore(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw EInOutError(errno == ENOENT ? 2 : 5);
  const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseHighScore(contents);
}

void WriteHighScore(const std::filesystem::path& file, std::int32_t value) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw EInOutError(5);
  out << value;
  out.close();
  if (!out) throw EInOutError(101);
}

}  // namespace kirruvat::shell
