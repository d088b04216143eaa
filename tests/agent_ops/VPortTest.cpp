// Virtual-port operations, WWPN generation and rescans as a host sees them,
// with the core agent's cross-agent lock and apply cycle played by the
// testbed core agent and coreagentctl in other processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/agent_ops/OpsMachine.h"

namespace fcoetest {
namespace {

constexpr const char* kNewWwpn = "20:07:00:1B:21:00:02:00";
const std::string kCreate = std::string("createvport:eth2:") + kNewWwpn;
const std::string kDeleteVirtual = "deletevport:eth2:20:02:00:1B:21:00:02:00";
// eth2 before any change: the physical port and two virtual ports.
const Lines kThreePorts{"enum ports 1 3", "port eth2 20:00:00:1B:21:00:02:00 0", "port eth2 20:01:00:1B:21:00:02:00 2",
                        "port eth2 20:02:00:1B:21:00:02:00 2"};

Lines With(Lines vecLines, const Lines& vecMore) {
  vecLines.insert(vecLines.end(), vecMore.begin(), vecMore.end());
  return vecLines;
}

enum class Lock { kFree, kHeldElsewhere, kThrows };

struct LockCase {
  const char* pszName;
  Lock lock;
  const char* pszFault;  // vendor function that fails with status 17 on eth2, or null
  Lines vecSteps;        // after "get"
  Lines vecExpected;     // after "get agent"
  int nStartLocks;       // StartLock calls of the agent
  int nDoneLocks;        // DoneLock calls of the agent
};

void PrintTo(const LockCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class CrossAgentLock : public testing::TestWithParam<LockCase> {};

// The lock is released exactly when it was granted, whatever the adapter
// answered; without it the adapter is not touched. "startlock" after the
// operation shows that the host can take the lock again.
TEST_P(CrossAgentLock, IsHeldAroundTheAdapterChangeOnly) {
  const LockCase& c = GetParam();
  OpsMachine machine;
  machine.Machine().Env()["COREAGENT_LOCK_TIMEOUT_MS"] = "200";
  if (c.lock == Lock::kThrows) machine.Machine().Env()["COREAGENT_THROW"] = "StartLock";
  if (c.pszFault != nullptr) machine.FailOn("eth2", c.pszFault, 17);
  std::unique_ptr<LockHolder> spHolder;
  if (c.lock == Lock::kHeldElsewhere) {
    spHolder = std::make_unique<LockHolder>(machine);
    ASSERT_TRUE(spHolder->Locked());
  }
  Lines vecSteps{"get"};
  vecSteps.insert(vecSteps.end(), c.vecSteps.begin(), c.vecSteps.end());
  EXPECT_EQ(machine.RunHost(vecSteps), With({"get agent"}, c.vecExpected));
  const std::string strTrace = machine.Trace();
  // The host's own "startlock" step goes through the same call.
  const int nHostStartLocks = static_cast<int>(std::count(c.vecSteps.begin(), c.vecSteps.end(), "startlock"));
  EXPECT_EQ(CountOf(strTrace, "ENTRY:  CTovNetAgentPvt::StartLock"), c.nStartLocks + nHostStartLocks) << strTrace;
  EXPECT_EQ(CountOf(strTrace, "ENTRY:  CTovNetAgentPvt::DoneLock"), c.nDoneLocks);
  if (c.lock != Lock::kFree) {
    const bool bCreate = c.vecSteps.front().rfind("createvport", 0) == 0;
    EXPECT_EQ(CountOf(strTrace, bCreate ? "CTovFcoeAgentWin::CreateVPort - StartLock failed"
                                        : "CTovFcoeAgentWin::DeleteVPort - StartLock failed"),
              1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , CrossAgentLock,
    testing::Values(
        LockCase{"CreateGranted",
                 Lock::kFree,
                 nullptr,
                 {kCreate, "enum:ports:eth2", "startlock"},
                 {std::string("createvport 1 ") + kNewWwpn, "enum ports 1 4", "port eth2 20:00:00:1B:21:00:02:00 0",
                  "port eth2 20:01:00:1B:21:00:02:00 2", "port eth2 20:02:00:1B:21:00:02:00 2",
                  "port eth2 20:07:00:1B:21:00:02:00 3", "startlock 0 1"},
                 1,
                 1},
        LockCase{"CreateGrantedAdapterRefuses",
                 Lock::kFree,
                 "KAVEL_CreateVPort",
                 {kCreate, "startlock"},
                 {std::string("createvport 0 ") + kNewWwpn + " 370000cc", "startlock 0 1"},
                 1,
                 1},
        LockCase{"DeleteGranted",
                 Lock::kFree,
                 nullptr,
                 {kDeleteVirtual, "enum:ports:eth2", "startlock"},
                 {"deletevport 1", "enum ports 1 2", "port eth2 20:00:00:1B:21:00:02:00 0",
                  "port eth2 20:01:00:1B:21:00:02:00 2", "startlock 0 1"},
                 1,
                 1},
        LockCase{"DeleteGrantedAdapterRefuses",
                 Lock::kFree,
                 nullptr,
                 {"deletevport:eth2:20:09:00:1B:21:00:02:00", "startlock"},
                 {"deletevport 0 370000cf", "startlock 0 1"},
                 1,
                 1},
        LockCase{"CreateRefused",
                 Lock::kHeldElsewhere,
                 nullptr,
                 {kCreate, "enum:ports:eth2"},
                 With({std::string("createvport 0 ") + kNewWwpn}, kThreePorts),
                 1,
                 0},
        LockCase{"DeleteRefused",
                 Lock::kHeldElsewhere,
                 nullptr,
                 {kDeleteVirtual, "enum:ports:eth2"},
                 With({"deletevport 0"}, kThreePorts),
                 1,
                 0},
        LockCase{"CreateStartLockThrows",
                 Lock::kThrows,
                 nullptr,
                 {kCreate, "enum:ports:eth2"},
                 With({std::string("createvport 0 ") + kNewWwpn}, kThreePorts),
                 1,
                 0},
        LockCase{"DeleteStartLockThrows",
                 Lock::kThrows,
                 nullptr,
                 {kDeleteVirtual, "enum:ports:eth2"},
                 With({"deletevport 0"}, kThreePorts),
                 1,
                 0},
        LockCase{"CreateWithoutAdapterName", Lock::kFree, nullptr, {"createvport:"}, {"createvport 0 GENERATE"}, 0, 0},
        LockCase{"DeleteWithoutAdapterName",
                 Lock::kFree,
                 nullptr,
                 {"deletevport::20:02:00:1B:21:00:02:00"},
                 {"deletevport 0"},
                 0,
                 0}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(VPortWWPN, GeneratedByTheAdapterAlsoForANameTheCoreAgentDoesNotList) {
  OpsMachine machine;
  // eth2 uses the second bytes 00 to 02; eth7 has no controller.
  EXPECT_EQ(machine.RunHost({"get", "genwwpn:eth2", "genwwpn:eth7", "refresh:eth2", "refresh:eth7"}),
            (Lines{"get agent", "genwwpn 1 20:03:00:1B:21:00:02:00", "genwwpn 0 ", "refresh 1", "refresh 0"}));
  EXPECT_EQ(CountOf(machine.Trace(), "ENTRY:  CTovFcoeHBA::SetupCache"), 2);
}

// Without an adapter name these two still wait for a running apply first,
// then fail.
class EmptyAdapterName : public testing::TestWithParam<const char*> {};

TEST_P(EmptyAdapterName, WaitsForTheApplyThenFails) {
  OpsMachine machine;
  int nStatus = -1;
  RunToEnd(CoreAgentCtlPath(), {"apply-start"}, machine.Machine().Env(), &nStatus);
  ASSERT_EQ(nStatus, 0);
  const std::string strStep = GetParam();
  TestProcess host(AgentHostPath(), {AgentLibraryPath(), "get", strStep + ":"}, machine.Machine().Env());
  std::string strLine;
  ASSERT_TRUE(host.ReadLine(strLine));
  ASSERT_EQ(strLine, "get agent");
  constexpr int kApplyMs = 300;
  std::this_thread::sleep_for(std::chrono::milliseconds(kApplyMs));
  const auto end = std::chrono::steady_clock::now();
  RunToEnd(CoreAgentCtlPath(), {"apply-end"}, machine.Machine().Env(), &nStatus);
  ASSERT_EQ(nStatus, 0);
  ASSERT_TRUE(host.ReadLine(strLine));
  // The answer came only after the apply had ended.
  EXPECT_GE(std::chrono::steady_clock::now(), end);
  EXPECT_EQ(strLine, strStep + (strStep == "genwwpn" ? " 0 " : " 0"));
  EXPECT_EQ(host.Finish(), 0);
  EXPECT_EQ(CountOf(machine.Trace(), "ENTRY:  CTovFcoeHBA::SetupCache"), 0);
}

INSTANTIATE_TEST_SUITE_P(, EmptyAdapterName, testing::Values("genwwpn", "refresh"));

// The vendor library keeps virtual ports machine-wide: what one host process
// created, the fcoeagent command lists in the next, until a third deletes it.
TEST(VPortAcrossProcesses, CreatedByOneHostListedByTheNext) {
  OpsMachine machine;
  Lines vecCreated = machine.RunHost({"get", "createvport:eth2"});
  ASSERT_EQ(vecCreated.size(), 2u);
  ASSERT_EQ(vecCreated[1].rfind("createvport 1 ", 0), 0u) << vecCreated[1];
  const std::string strWWPN = vecCreated[1].substr(std::string("createvport 1 ").size());
  ASSERT_EQ(strWWPN.size(), 23u);

  auto Listed = [&] {
    int nStatus = -1;
    Lines vecLines = machine.RunTool({"ports", "--adapter", "eth2"}, &nStatus);
    EXPECT_EQ(nStatus, 0) << testing::PrintToString(vecLines);
    int nFound = 0;
    for (const std::string& strLine : vecLines) nFound += CountOf(strLine, strWWPN);
    return nFound;
  };
  EXPECT_EQ(Listed(), 1);
  EXPECT_EQ(machine.RunHost({"get", "deletevport:eth2:" + strWWPN}), (Lines{"get agent", "deletevport 1"}));
  EXPECT_EQ(Listed(), 0);
}

}  // namespace
}  // namespace fcoetest
