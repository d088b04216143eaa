// walk_check [--profile=agent|fair] [--walks=N] [--pause_ms=MS]: the agent's walk against
// the fair floor (FairFloor.h) on the machine KAVELHAPI_TOPOLOGY describes.
// Compares every record of one cold walk of each, field by field, and
// prints the vendor calls of both; exits with 0 when every record is equal,
// 3 when they differ, 1 when something does not load.
// With --profile, N cold walks of the one named (each after a pause of MS,
// default 20) follow the check inside
// WalkCheckProfiledWalks, the function run_walk_bench.sh has callgrind
// collect.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/walk/FairComparison.h"

// Kept out of line and with C linkage, so that callgrind finds it by its
// plain name: run_walk_bench.sh has it collect exactly this function's
// calls.
extern "C" __attribute__((noinline)) size_t WalkCheckProfiledWalks(fcoebench::CFairComparison* pComparison, bool bAgent,
                                                                   int nWalks, int nPauseMs,
                                                                   fcoebench::CallCounts* pCalls) {
  fcoebench::CallCounts& calls = *pCalls;
  size_t nRecords = 0;
  for (int i = 0; i < nWalks; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(nPauseMs));  // the agent's cache expires
    nRecords = bAgent ? pComparison->AgentWalk(calls) : pComparison->FloorWalk(calls);
  }
  return nRecords;
}

int main(int argc, char** argv) {
  using namespace fcoebench;
  std::string strProfile;
  int nWalks = 3;
  int nPauseMs = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
    if (strArg.rfind("--profile=", 0) == 0) {
      strProfile = strArg.substr(10);
    } else if (strArg.rfind("--pause_ms=", 0) == 0) {
      nPauseMs = std::max(1, std::atoi(strArg.c_str() + 11));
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
  CWalkHost host;
  CFairComparison comparison(host);
  std::string strError;
  if (!host.Load(FCOEAGENT_WALK_AGENT, FCOEAGENT_WALK_COREAGENT, strError) || !comparison.Load(strError)) {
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
    WalkCheckProfiledWalks(&comparison, strProfile == "agent", nWalks, nPauseMs, &calls);
    unsigned long long ullCalls = 0;
    for (const auto& [strFunction, ullCount] : calls) ullCalls += ullCount;
    std::printf("profiled: %s, %d walks, %zu LUNs per walk, %llu vendor calls per walk\n", strProfile.c_str(), nWalks,
                comparison.LUNs(), ullCalls / static_cast<unsigned long long>(nWalks));
  }
  std::fflush(stdout);
  // The agent is left to the library's unload at exit, as most hosts leave it.
  return bEqual ? 0 : 3;
}
