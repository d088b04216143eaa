// The agent's life cycle as a host sees it: each case runs agent_host, a
// fresh process that dlopens the built libFcoeAgnt.so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/agent_lifecycle/AgentFixture.h"

namespace fcoetest {
namespace {

using Lines = std::vector<std::string>;

TEST(AgentLifecycle, ConcurrentFirstCallsInitializeOnceAndShareTheAgent) {
  AgentMachine machine;
  EXPECT_EQ(machine.RunHost({"get2"}), Lines{"get2 same agent agent"});
  const std::string strTrace = machine.Trace();
  EXPECT_EQ(CountOf(strTrace, "ENTRY:  CHBAAPIInt::CHBAAPIInt"), 1) << strTrace;
  EXPECT_EQ(CountOf(strTrace, "ENTRY:  CTovNetAgentPvt::GetCoreAgntPvt"), 1);
  EXPECT_EQ(CountOf(strTrace, "CTovFcoeAgentWin::Initialize() - Already initialized"), 1);
  EXPECT_EQ(machine.CoreAgentEvents(), (Lines{"load", "unload"}));
}

// Without a core agent the first call fails, the agent still counts as
// initialised, and the operations that need the core agent report failure
// without calling it.
struct MissingCoreAgentCase {
  const char* pszName;
  bool bDeleteKey;  // else the key names a library without the export
};

void PrintTo(const MissingCoreAgentCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class MissingCoreAgent : public testing::TestWithParam<MissingCoreAgentCase> {};

TEST_P(MissingCoreAgent, FirstGetFailsSecondHandsOutAnAgentThatDegradesSafely) {
  AgentMachine machine;
  if (GetParam().bDeleteKey) {
    machine.DeleteKey(std::wstring(kAgentsKey) + L"CoreAgnt");
  } else {
    machine.SetCoreAgentPath(NoExportLibraryPath());
  }
  Lines vecLines = machine.RunHost({"get", "get", "cast", "wait", "startlock", "donelock"});
  ASSERT_EQ(vecLines.size(), 7u) << testing::PrintToString(vecLines);
  EXPECT_EQ(vecLines[0], "get null");
  EXPECT_EQ(vecLines[1], "get agent");
  EXPECT_EQ(vecLines[2], "cast ok");
  EXPECT_EQ(vecLines[3], "waiting");
  EXPECT_EQ(vecLines[4].rfind("wait ", 0), 0u);
  EXPECT_EQ(vecLines[5], "startlock ffffffff 0");
  EXPECT_EQ(vecLines[6], "donelock ffffffff");
  const std::string strTrace = machine.Trace();
  EXPECT_EQ(CountOf(strTrace, "ENTRY:  CHBAAPIInt::CHBAAPIInt"), 1) << strTrace;
  EXPECT_EQ(CountOf(strTrace, "CTovFcoeAgentWin::Initialize() - Already initialized"), 1);
  EXPECT_TRUE(machine.CoreAgentEvents().empty());
}

INSTANTIATE_TEST_SUITE_P(, MissingCoreAgent,
                         testing::Values(MissingCoreAgentCase{"KeyMissing", true},
                                         MissingCoreAgentCase{"ExportMissing", false}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(AgentLifecycle, GetAfterUninstallBindsANewVendorBindingAndReloadsTheCoreAgent) {
  AgentMachine machine;
  EXPECT_EQ(machine.RunHost({"get", "uninstall", "get", "startlock", "donelock"}),
            (Lines{"get agent", "uninstall 1", "get agent", "startlock 0 1", "donelock 0"}));
  const std::string strTrace = machine.Trace();
  EXPECT_EQ(CountOf(strTrace, "ENTRY:  CHBAAPIInt::CHBAAPIInt"), 2) << strTrace;
  EXPECT_EQ(CountOf(strTrace, "ENTRY:  CHBAAPIInt::InitHBAAPIMod"), 2);
  // Once by Uninstall, once by the destructor at exit.
  EXPECT_EQ(CountOf(strTrace, "ENTRY:  CHBAAPIInt::DeInitHBAAPIMod"), 2);
  EXPECT_EQ(CountOf(strTrace, "Already initialized"), 0);
  // The second Initialize frees the first core agent module before loading
  // it again.
  EXPECT_EQ(machine.CoreAgentEvents(), (Lines{"load", "unload", "load", "unload"}));
}

TEST(AgentLifecycle, DestructorAtExitReleasesWhatInitializeBound) {
  AgentMachine machine;
  EXPECT_EQ(machine.RunHost({"get"}), Lines{"get agent"});
  const std::string strTrace = machine.Trace();
  const size_t nDestructor = strTrace.find("ENTRY:  CTovFcoeAgentWin::~CTovFcoeAgentWin");
  ASSERT_NE(nDestructor, std::string::npos) << strTrace;
  EXPECT_NE(strTrace.find("ENTRY:  CHBAAPIInt::DeInitHBAAPIMod", nDestructor), std::string::npos);
  EXPECT_EQ(machine.CoreAgentEvents(), (Lines{"load", "unload"}));
}

}  // namespace
}  // namespace fcoetest
