// kirruvat-ranking as a program: options in, exit code out.
#pragma once

#include <string>
#include <vector>

#include "server/verifier.h"

namespace kirruvat::ranking {

// 0 after a clean stop on SIGTERM or SIGINT, 1 when the server cannot
// start (address taken, database unusable), 2 for bad options.
int RunServer(const std::vector<std::string>& args, const Verifier& verifier, const RoundReader& roundOf);

}  // namespace kirruvat::ranking
