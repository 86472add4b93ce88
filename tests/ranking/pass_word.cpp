// Prints the game-over screen's pass word for a score, for the browser
// test to type in as a player would.
#include <cstdio>
#include <cstdlib>

#include "screens/verification.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::printf("%d\n", kirruvat::screens::VerificationCode(static_cast<std::int32_t>(std::atol(argv[1]))));
  return 0;
}
