// The agent's coordination with the core agent, end to end: agent_host
// loads the built libFcoeAgnt.so, which binds the testbed libCoreAgnt.so
// through its "InstalledDir" key; coreagentctl plays the core agent's
// service in another process.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/agent_lifecycle/AgentFixture.h"

namespace fcoetest {
namespace {

using Lines = std::vector<std::string>;

int Ctl(AgentMachine& machine, const std::vector<std::string>& vecArgs) {
  int nStatus = -1;
  RunToEnd(CoreAgentCtlPath(), vecArgs, machine.Env(), &nStatus);
  return nStatus;
}

TEST(CoreAgentE2E, WaitForApplyDoneHoldsWhileAnotherProcessRunsAnApply) {
  AgentMachine machine;
  ASSERT_EQ(Ctl(machine, {"apply-start"}), 0);
  TestProcess host(AgentHostPath(), {AgentLibraryPath(), "get", "wait"}, machine.Env());
  std::string strLine;
  ASSERT_TRUE(host.ReadLine(strLine));
  ASSERT_EQ(strLine, "get agent");
  ASSERT_TRUE(host.ReadLine(strLine));
  ASSERT_EQ(strLine, "waiting");
  constexpr int kApplyMs = 400;
  std::this_thread::sleep_for(std::chrono::milliseconds(kApplyMs));
  ASSERT_EQ(Ctl(machine, {"apply-end"}), 0);
  ASSERT_TRUE(host.ReadLine(strLine));
  ASSERT_EQ(strLine.rfind("wait ", 0), 0u) << strLine;
  EXPECT_GE(std::stoi(strLine.substr(5)), kApplyMs);
  EXPECT_EQ(host.Finish(), 0);
}

// Whatever the core agent throws stays inside the agent: an error line with
// the module's source and line, and "not done" where a result is returned.
struct ThrowCase {
  const char* pszOperation;
  Lines vecSteps;
  Lines vecExpected;
  const char* pszErrorLine;
};

void PrintTo(const ThrowCase& c, std::ostream* pOut) { *pOut << c.pszOperation; }

class CoreAgentThrows : public testing::TestWithParam<ThrowCase> {};

TEST_P(CoreAgentThrows, IsCaughtAndTraced) {
  const ThrowCase& c = GetParam();
  AgentMachine machine;
  machine.Env()["COREAGENT_THROW"] = c.pszOperation;
  Lines vecLines = machine.RunHost(c.vecSteps);
  if (!vecLines.empty() && vecLines.back().rfind("wait ", 0) == 0) vecLines.back() = "wait";
  EXPECT_EQ(vecLines, c.vecExpected);
  const std::string strTrace = machine.Trace();
  EXPECT_NE(strTrace.find(c.pszErrorLine), std::string::npos) << strTrace;
}

INSTANTIATE_TEST_SUITE_P(
    , CoreAgentThrows,
    testing::Values(
        ThrowCase{"WaitForApplyDone",
                  {"get", "wait"},
                  {"get agent", "waiting", "wait"},
                  "..\\Common\\Src\\TovNetAgentPvt (264): CTovNetAgentPvt::WaitForApplyDone() - Exception caught"},
        ThrowCase{"StartLock",
                  {"get", "startlock"},
                  {"get agent", "startlock ffffffff 0"},
                  "..\\Common\\Src\\TovNetAgentPvt (349): CTovNetAgentPvt::StartLock() - Exception caught"},
        ThrowCase{"DoneLock",
                  {"get", "startlock", "donelock"},
                  {"get agent", "startlock 0 1", "donelock ffffffff"},
                  "..\\Common\\Src\\TovNetAgentPvt (377): CTovNetAgentPvt::DoneLock() - Exception caught"},
        // Its export is core agent code too: the agent is handed out on the
        // next call, without an interface.
        ThrowCase{"GetCoreAgentPvt",
                  {"get", "get", "startlock"},
                  {"get null", "get agent", "startlock ffffffff 0"},
                  "CTovNetAgentPvt::GetCoreAgntPvt() - Exception caught"}),
    [](const auto& info) { return std::string(info.param.pszOperation); });

TEST(CoreAgentE2E, SecondGetCoreAgntPvtFreesTheFirstModuleAndBindsAWorkingOne) {
  AgentMachine machine;
  EXPECT_EQ(machine.RunHost({"get", "startlock", "rebind", "startlock", "donelock"}),
            (Lines{"get agent", "startlock 0 1", "rebind", "startlock 0 1", "donelock 0"}));
  // The lock taken through the first module went with it; the reloaded
  // module could take it again.
  EXPECT_EQ(machine.CoreAgentEvents(), (Lines{"load", "unload", "load", "unload"}));
}

TEST(CoreAgentE2E, CrossAgentLockHeldByAnotherProcessIsRefused) {
  AgentMachine machine;
  machine.Env()["COREAGENT_LOCK_TIMEOUT_MS"] = "300";
  TestProcess holder(CoreAgentCtlPath(), {"hold-lock", "30"}, machine.Env());
  std::string strLine;
  ASSERT_TRUE(holder.ReadLine(strLine));
  ASSERT_EQ(strLine, "locked");
  // ERROR_TIMEOUT from the core agent; the agent reports it as it came.
  EXPECT_EQ(machine.RunHost({"get", "startlock"}), (Lines{"get agent", "startlock 5b4 0"}));
  kill(holder.Pid(), SIGTERM);
}

}  // namespace
}  // namespace fcoetest
