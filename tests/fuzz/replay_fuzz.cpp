// The replay reader and the verifier behind it on arbitrary bytes: one
// of the three answers, never a crash, a hang or a read out of bounds,
// and never more work than the format's limits allow. The budget is the
// ranking server's kind, with a CPU limit no file within the limits
// reaches (a finding if one does: the limits let too much through).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "replay/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kirruvat::replay::VerifyBudget budget;
  budget.Cpu = std::chrono::milliseconds(2000);
  budget.StopRequested = [] { return false; };
  const kirruvat::replay::VerifyResult result = kirruvat::replay::VerifyReplay(std::span(data, size), budget);
  if (result.Status == kirruvat::replay::VerifyStatus::Stopped) std::abort();
  if (result.Status == kirruvat::replay::VerifyStatus::Invalid &&
      result.Message.find("CPU time") != std::string::npos) {
    std::abort();
  }
  return 0;
}
