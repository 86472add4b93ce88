// The command line of kirruvat-ranking.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kirruvat::ranking {

struct Options {
  std::string Host = "127.0.0.1";
  int Port = 8080;
  std::string Db = "sqlite:ranking.db";
  int Workers = 0;                // verification threads; 0 = the number of cores
  int SubmissionsPerMinute = 10;  // per client, at the nominal cost (rate_limit.h); 0 = no limit
  std::string Play;               // the browser game's site folder, served at /play/; empty: the installed one
  bool Help = false;
};

struct ParsedOptions {
  std::optional<Options> Read;
  std::string Error;  // one line, when options is empty
};

ParsedOptions ParseOptions(const std::vector<std::string>& args);

extern const char* const UsageText;

}  // namespace kirruvat::ranking
