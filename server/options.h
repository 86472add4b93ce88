// The command line of kirruvat-ranking.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kirruvat::ranking {

struct Options {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string db = "sqlite:ranking.db";
  int workers = 0;                // verification threads; 0 = the number of cores
  int submissionsPerMinute = 10;  // per client, at the nominal cost (rate_limit.h); 0 = no limit
  std::string play;               // the browser game's site folder, served at /play/; empty: the installed one
  bool help = false;
};

struct ParsedOptions {
  std::optional<Options> options;
  std::string error;  // one line, when options is empty
};

ParsedOptions ParseOptions(const std::vector<std::string>& args);

extern const char* const UsageText;

}  // namespace kirruvat::ranking
