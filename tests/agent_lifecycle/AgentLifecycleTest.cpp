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

TEST(AgentLifecycle, TeardownAtExitReleasesWhatInitializeBound) {
  AgentMachine machine;
  EXPECT_EQ(machine.RunHost({"get"}), Lines{"get agent"});
  const std::string strTrace = machine.Trace();
  const size_t nTearDown = strTrace.find("ENTRY:  CTovFcoeAgentWin::TearDown");
  ASSERT_NE(nTearDown, std::string::npos) << strTrace;
  EXPECT_NE(strTrace.find("ENTRY:  CHBAAPIInt::DeInitHBAAPIMod", nTearDown), std::string::npos);
  EXPECT_NE(strTrace.find("ENTRY:  CTovFcoeAgentWin::~CTovFcoeAgentWin", nTearDown), std::string::npos);
  EXPECT_EQ(machine.CoreAgentEvents(), (Lines{"load", "unload"}));
}

// The FCoE component installed and a topology whose adapters the vendor
// library opens (eth2 and eth4 are FCoE), so that the agent holds adapter
// handles.
void InstallFcoe(AgentMachine& machine) {
  machine.SetString(L"SOFTWARE\\KAVEL\\Network_Services\\Qora\\", L"InstalledQora_FCOE", L"1");
  machine.Env()["KAVELHAPI_TOPOLOGY"] = SourcePath("tests/agent_ops/two_adapters.json");
}

// Threads inside the core agent and the vendor library while another thread
// uninstalls and initialises the agent again and again: neither library may
// be unloaded under a call (a crash, or a sanitizer report, fails the host).
TEST(AgentLifecycle, ReinitialisingWhileThreadsEnumerateUnloadsNothingInUse) {
  AgentMachine machine;
  InstallFcoe(machine);
  Lines vecLines = machine.RunHost({"get", "cycle:3:25", "enum:hbas"});
  ASSERT_GE(vecLines.size(), 3u) << testing::PrintToString(vecLines);
  EXPECT_EQ(vecLines[0], "get agent");
  EXPECT_EQ(vecLines[1], "cycle 25 same");
  EXPECT_EQ(vecLines[2], "enum hbas 1 2");
}

// The testbed vendor library writes "fini open N" when its finaliser runs
// and "close after fini" for each handle closed later.
std::string VendorEventsFile(AgentMachine& machine) {
  const std::string strPath = machine.Dir().File("kavelhapi.events");
  machine.Env()["KAVELHAPI_EVENTS"] = strPath;
  return strPath;
}

TEST(AgentLifecycle, HostThatLinksTheAgentTearsItDownBeforeTheVendorLibrary) {
  AgentMachine machine;
  InstallFcoe(machine);
  const std::string strEvents = VendorEventsFile(machine);
  Lines vecLines = machine.RunHost({"get", "enum:hbas"});
  ASSERT_GE(vecLines.size(), 2u) << testing::PrintToString(vecLines);
  EXPECT_EQ(vecLines[1], "enum hbas 1 2");
  EXPECT_EQ(ReadFile(strEvents), "fini open 0\n");
}

TEST(AgentLifecycle, UninstallUnloadsTheVendorLibraryOfEveryBinding) {
  AgentMachine machine;
  InstallFcoe(machine);
  // The enumeration after Uninstall binds the first binding's library again,
  // before GetFcoeAgent makes a second binding.
  Lines vecLines =
      machine.RunHost({"get", "enum:hbas", "uninstall", "enum:hbas:eth2", "get", "enum:hbas", "uninstall", "maps"});
  ASSERT_FALSE(vecLines.empty());
  EXPECT_EQ(vecLines.back(), "mapped libFcoeAgnt.so") << testing::PrintToString(vecLines);
}

// Before: the enumeration through the old pointer after Uninstall built the
// adapter's HBA object without the core agent's adapter information and
// kept it, so every record of the adapter lacked it for the life of the
// process, also after a new GetFcoeAgent.
TEST(AgentLifecycle, ObjectBuiltWithoutTheCoreAgentAfterUninstallIsNotKept) {
  AgentMachine machine;
  InstallFcoe(machine);
  const Lines vecLines = machine.RunHost({"get", "describe:hbas:eth2", "uninstall", "describe:hbas:eth2", "get",
                                          "describe:hbas:eth2", "describe:hbas:eth2"});
  ASSERT_EQ(vecLines.size(), 11u) << testing::PrintToString(vecLines);
  const std::string strWhole = vecLines[2];
  EXPECT_NE(strWhole.find("PCI\\VEN_8086&DEV_10FB\\0002"), std::string::npos) << strWhole;
  EXPECT_EQ(vecLines[3], "uninstall 1");
  // Through the old pointer the call still runs, with what the vendor
  // library alone knows.
  EXPECT_EQ(vecLines[4], "describe hbas 1 1");
  EXPECT_EQ(vecLines[5].find("PCI\\VEN_8086"), std::string::npos) << vecLines[5];
  EXPECT_NE(vecLines[5].find("20:00:00:1B:21:00:02:00"), std::string::npos) << vecLines[5];
  EXPECT_EQ(vecLines[6], "get agent");
  EXPECT_EQ(vecLines[8], strWhole);
  EXPECT_EQ(vecLines[10], strWhole) << "the object kept from the first call after GetFcoeAgent";
  EXPECT_EQ(CountOf(machine.Trace(), "the HBA object is not kept"), 1);
}

// A host that loads the agent through a plug-in and unloads it: afterwards
// none of the agent's libraries is mapped, unless a bound core agent keeps
// them, and the vendor library is finalised with no handle left open.
struct UnloadCase {
  const char* pszName;
  bool bCoreAgent;  // the core agent library links the agent library, so
                    // only Uninstall lets go of it
  Lines vecSteps;
  Lines vecExpected;
};

void PrintTo(const UnloadCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class UnloadingHost : public testing::TestWithParam<UnloadCase> {};

TEST_P(UnloadingHost, DlcloseUnloadsTheAgentAndWhatItLoaded) {
  AgentMachine machine;
  InstallFcoe(machine);
  if (!GetParam().bCoreAgent) machine.DeleteKey(std::wstring(kAgentsKey) + L"CoreAgnt");
  const std::string strEvents = VendorEventsFile(machine);
  Lines vecArgs{AgentPluginPath()};
  vecArgs.insert(vecArgs.end(), GetParam().vecSteps.begin(), GetParam().vecSteps.end());
  int nStatus = -1;
  EXPECT_EQ(RunToEnd(UnloadHostPath(), vecArgs, machine.Env(), &nStatus), GetParam().vecExpected);
  EXPECT_EQ(nStatus, 0);
  EXPECT_EQ(ReadFile(strEvents), "fini open 0\n");
}

INSTANTIATE_TEST_SUITE_P(
    , UnloadingHost,
    testing::Values(UnloadCase{"AfterUninstall",
                               true,
                               {"get", "enum", "uninstall"},
                               {"get agent", "enum 1 2", "uninstall 1", "mapped none"}},
                    UnloadCase{"WithoutUninstall", false, {"get", "get"}, {"get null", "get agent", "mapped none"}},
                    // Kept loaded by the bound core agent until the process
                    // ends, and torn down safely then.
                    UnloadCase{"CoreAgentStillBound",
                               true,
                               {"get", "enum"},
                               {"get agent", "enum 1 2", "mapped libFcoeAgnt.so libkavelhapi.so libCoreAgnt.so"}}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
}  // namespace fcoetest
