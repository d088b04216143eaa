// coreagentctl: drives the simulated core agent's machine-wide state from
// outside, as the real core agent's service would.
//   coreagentctl apply-start        an apply is in progress from now on
//   coreagentctl apply-end          the apply has finished
//   coreagentctl hold-lock SECONDS  takes the cross-agent lock, prints
//                                   "locked" once it holds it, keeps it for
//                                   SECONDS and exits
// The state folder is the one libCoreAgnt.so uses (COREAGENT_STATE_DIR ...).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "testbed/coreagent/CoreState.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: coreagentctl apply-start | apply-end | hold-lock SECONDS\n");
  return 2;
}

int HoldLock(const char* pszSeconds) {
  char* pszEnd = nullptr;
  double dSeconds = std::strtod(pszSeconds, &pszEnd);
  if (*pszEnd != '\0' || dSeconds < 0) return Usage();
  int nFd = coreagent::AcquireLock(-1);
  if (nFd < 0) {
    std::perror("coreagentctl: cannot take the lock");
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::duration<double>(dSeconds));
  coreagent::ReleaseLock(nFd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "apply-start") == 0) {
    return coreagent::BeginApply() ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "apply-end") == 0) {
    return coreagent::EndApply() ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "hold-lock") == 0) {
    return HoldLock(argv[2]);
  }
  return Usage();
}
