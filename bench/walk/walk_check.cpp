// walk_check [--profile=agent|fair] [--walks=N]: the agent's walk against
// the fair floor (FairFloor.h) on the machine KAVELHAPI_TOPOLOGY describes.
// Compares every record of one cold walk of each, field by field, and
// prints the vendor calls of both; exits with 0 when every record is equal,
// 3 when they differ, 1 when something does not load.
// With --profile, N cold walks of the one named follow the check inside
// ProfiledWalks, the function run_walk_bench.sh has callgrind collect.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/walk/FairComparison.h"

namespace fcoebench {

// Kept out of line: callgrind collects exactly this function's calls.
__attribute__((noinline)) size_t ProfiledWalks(CFairComparison& comparison, bool bAgent, int nWalks,
                                               CallCounts& calls) {
  size_t nRecords = 0;
  for (int i = 0; i < nWalks; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the agent's cache expires
    nRecords = bAgent ? comparison.AgentWalk(calls) : comparison.FloorWalk(calls);
  }
  return nRecords;
}

}  // namespace fcoebench

int main(int argc, char** argv) {
  using namespace fcoebench;
  std::string strProfile;
  int nWalks = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
    if (strArg.rfind("--profile=", 0) == 0) {
      strProfile = strArg.substr(10);
    } else if (strArg.rfind("--walks=", 0) == 0) {
      nWalks = std::max(1, std::atoi(strArg.c_str() + 8));
    } else {
      std::fprintf(stderr, "walk_check: unknown option %s\n", strArg.c_str());
      return 2;
    }
  }
  if (!strProfile.empty() && strProfile != "agent" && strProfile != "fair") {
    std::fprintf(stderr, "walk_check: --profile takes agent or fair\n");
    return 2;
  }
  CFairComparison comparison;
  std::string strError;
  if (!comparison.Load(FCOEAGENT_WALK_AGENT, FCOEAGENT_WALK_COREAGENT, strError)) {
    std::fprintf(stderr, "walk_check: %s\n", strError.c_str());
    return 1;
  }
  const bool bEqual = comparison.Check(stdout);
  CallCounts agent;
  CallCounts floor;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  comparison.AgentWalk(agent);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  comparison.FloorWalk(floor);
  comparison.PrintCalls(agent, 1, floor, 1, "", stdout, nullptr);
  if (bEqual && !strProfile.empty()) {
    CallCounts calls;
    ProfiledWalks(comparison, strProfile == "agent", nWalks, calls);
    std::printf("profiled: %s, %d walks, %zu LUNs per walk\n", strProfile.c_str(), nWalks, comparison.LUNs());
  }
  std::fflush(stdout);
  // The agent is left to the library's unload at exit, as most hosts leave it.
  return bEqual ? 0 : 3;
}
