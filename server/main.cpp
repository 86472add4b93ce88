// kirruvat-ranking: the game's internet ranking, scores proven by replay
// or quoted with the game-over screen's pass word.
#include "server/server.h"
#include "server/verifier.h"

int main(int argc, char** argv) {
  return kirruvat::ranking::RunServer(std::vector<std::string>(argv + 1, argv + argc),
                                      kirruvat::ranking::VerifyWithGame, kirruvat::ranking::RoundOfGameReplay);
}
