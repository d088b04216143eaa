// CTovNetAgentPvt's apply callbacks and reload list, in this process: no
// core agent is bound. The DCB restart runs a real init script through the
// service control of CHelper against a key store file of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Common/Src/TovNetAgentPvt.h"
#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovRegKey.h"
#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "tests/agent_lifecycle/TestProcess.h"

namespace fcoetest {
namespace {

// The DCB key lies directly below this one, so the last test can remove it through its parent with
// DeleteSubKey and leave InstalledDir in place.
constexpr const wchar_t* kTov2Key = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2";
constexpr const wchar_t* kDcbKey = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2\\DCB";
constexpr const wchar_t* kDcbChange = L"DcbAdvancedSettingChange";

// The trace and the key store of the whole test program.
class PvtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    setenv("TOV_REGISTRY", m_dir.File("registry.db").c_str(), 1);
    // The DCB restart mutex of this program's own, removed at the end.
    setenv("TOV_MUTEX_NAMESPACE", ("netagentpvt-" + std::to_string(getpid())).c_str(), 1);
    m_strRestartMutex = tov::platform::NamedMutexObjectName(L"Global\\KavelDcbRestart");
    CTovRegKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, kTov2Key, true, false));
    std::string strDir = m_dir.Path();
    key.SetValue(L"InstalledDir", CTovString(std::wstring(strDir.begin(), strDir.end()).c_str()), false);
    ASSERT_EQ(g_TovDebug.Configure(L"PVTTEST", L"pvt.txt", 3, 0, 0, L""), 0);
  }
  void TearDown() override { unlink(m_strRestartMutex.c_str()); }
  static std::string Trace() { return ReadFile(s_pDir->File("pvt.txt")); }
  static const TempDir& Dir() { return *s_pDir; }

  // Trace() and Dir() are static and reach the directory through this pointer, so they work only
  // once the environment object exists. g_pEnvironment at the end of the file creates it before
  // any test runs.
  PvtEnvironment() { s_pDir = &m_dir; }

 private:
  TempDir m_dir;
  std::string m_strRestartMutex;
  // The null initializer is a constant, set before dynamic initialization begins, so it cannot
  // overwrite the address that the constructor stores during start-up.
  static inline TempDir* s_pDir = nullptr;
};

// Exposes the lists, and lets a case choose what the unload slot reports.
class TestPvt : public CTovNetAgentPvt {
 public:
  std::vector<CTovString>& Reload() { return m_vecReload; }
  std::vector<CTovString>& Unload() { return m_vecUnload; }

  // A miniport whose unload succeeds and asks for a restart, standing for
  // a derived agent that drives a real miniport (this agent's own slot
  // always fails, so it cannot show the success path).
  CTovString m_strRestartOn;
  // Only an exact match with m_strRestartOn succeeds and raises the restart flag; every other name
  // goes to the base slot and fails there. One list can therefore mix both outcomes: with
  // m_strRestartOn set to mp1, mp0 and mp2 still take the failing path.
  TOV_RESULT UnloadMiniport(CTovString* pstrMiniportInst, bool* pbReboot) override {
    if (*pstrMiniportInst == m_strRestartOn) {
      *pbReboot = true;
      return TOV_RESULT{0, 0};
    }
    return CTovNetAgentPvt::UnloadMiniport(pstrMiniportInst, pbReboot);
  }
};

// The result keeps the order of the list, so comparing it with a literal vector checks order and
// duplicates as well as content.
std::vector<std::wstring> Names(const std::vector<CTovString>& vec) {
  std::vector<std::wstring> vecNames;
  for (const auto& str : vec) vecNames.push_back(str.Str());
  return vecNames;
}

// Six calls leave three entries. The empty name and the second mp0 and mp1 are dropped, while MP0
// stays beside mp0 because names are compared with regard to case. First insertion fixes the
// order.
TEST(NetAgentPvt, AddForReloadKeepsOneCopyOfEachNameAndIgnoresEmpty) {
  TestPvt pvt;
  for (const wchar_t* psz : {L"mp0", L"", L"mp0", L"MP0", L"mp1", L"mp1"}) pvt.AddForReload(psz);
  EXPECT_EQ(Names(pvt.Reload()), (std::vector<std::wstring>{L"mp0", L"MP0", L"mp1"}));
}

TEST(NetAgentPvt, LoadDeviceWithNothingQueuedSucceedsAndLeavesTheFlag) {
  // Both starting values are needed: with false alone a callback that clears the flag would pass,
  // and with true alone one that sets it would.
  for (bool bInitial : {false, true}) {
    TestPvt pvt;
    bool bReboot = bInitial;
    TOV_RESULT result = pvt.ApplyDone_LoadDevice(&bReboot);
    EXPECT_EQ(result.ulErrCode, 0u);
    // The detail is all ones even though the call succeeded, so success has to be read from
    // ulErrCode and not from ulDetail.
    EXPECT_EQ(result.ulDetail, 0xFFFFFFFFu);
    EXPECT_EQ(bReboot, bInitial);
  }
}

// A failed load is not passed on to the caller: the result is still 0 and the queue is emptied, so
// a failed miniport is not kept for another try. The trace is the one place where the failures
// show, hence the search below.
TEST(NetAgentPvt, LoadDeviceTriesEveryQueuedMiniportAndReportsEachFailure) {
  TestPvt pvt;
  pvt.AddForReload(L"mpA");
  pvt.AddForReload(L"mpB");
  bool bReboot = false;
  TOV_RESULT result = pvt.ApplyDone_LoadDevice(&bReboot);
  EXPECT_EQ(result.ulErrCode, 0u);
  EXPECT_TRUE(pvt.Reload().empty());
  EXPECT_FALSE(bReboot);
  const std::string strTrace = PvtEnvironment::Trace();
  for (const char* pszName : {"mpA", "mpB"}) {
    // The expected text includes the source name and the number in brackets, so a change to either
    // in the traced message breaks this check. Nothing here clears the trace between tests; mpA
    // and mpB are used by this test alone, which ties the lines to it.
    EXPECT_NE(strTrace.find(std::string("..\\Common\\Src\\TovNetAgentPvt (116): ApplyDone_LoadDevice - "
                                        "LoadMiniport() failed - device -> ") +
                            pszName),
              std::string::npos)
        << strTrace;
  }
}

// Entries move to the reload list whether their unload worked or not. mp2 is queued there
// beforehand, so mp0 and mp1 are appended behind it and the second mp2 is dropped, giving mp2,
// mp0, mp1. The restart asked for by mp1 must survive the failure of mp2 after it.
TEST(NetAgentPvt, UnloadDeviceMovesEveryEntryToReloadAndPassesOnARestartRequest) {
  TestPvt pvt;
  pvt.m_strRestartOn = L"mp1";
  pvt.Unload() = {L"mp0", L"mp1", L"mp2"};
  pvt.AddForReload(L"mp2");
  bool bReboot = false;
  TOV_RESULT result = pvt.ApplyDone_UnloadDevice(&bReboot);
  EXPECT_EQ(result.ulErrCode, 0u);
  EXPECT_EQ(result.ulDetail, 0xFFFFFFFFu);
  EXPECT_TRUE(bReboot);
  EXPECT_TRUE(pvt.Unload().empty());
  EXPECT_EQ(Names(pvt.Reload()), (std::vector<std::wstring>{L"mp2", L"mp0", L"mp1"}));
  const std::string strTrace = PvtEnvironment::Trace();
  // The text ends in the common prefix mp and so counts the failures of mp0 and mp2 together; mp1
  // succeeded and adds no line. The count covers the whole trace file, so another test that fails
  // to unload an mp device would change it.
  EXPECT_EQ(CountOf(strTrace,
                    "..\\Common\\Src\\TovNetAgentPvt (190): ApplyDone_UnloadDevice - "
                    "UnloadMiniport() failed - device -> mp"),
            2)
      << strTrace;
}

// The DCB restart flag. An init script stands for the "KavelDCB" service:
// it records each request and keeps its state in a file.
class DcbRestart : public testing::Test {
 protected:
  void SetUp() override {
    m_strInitd = PvtEnvironment::Dir().File("initd");
    mkdir(m_strInitd.c_str(), 0755);
    m_strLog = PvtEnvironment::Dir().File("kaveldcb.log");
    std::remove(m_strLog.c_str());
    WriteScript("");
    WriteFile(m_strInitd + "/kaveldcb.state", "running\n");
    setenv("TOV_INITD_DIR", m_strInitd.c_str(), 1);
    m_pPreviousClock = tov::platform::SetClock(&m_clock);
  }
  void TearDown() override { tov::platform::SetClock(m_pPreviousClock); }

  // The service's script; strOnStart runs first on each start.
  void WriteScript(const std::string& strOnStart) const {
    const std::string strScript = m_strInitd + "/kaveldcb";
    WriteFile(strScript,
              "#!/bin/sh\n"
              "state=\"$(dirname \"$0\")/kaveldcb.state\"\n"
              "echo \"$1\" >> '" +
                  m_strLog +
                  "'\n"
                  "case \"$1\" in\n"
                  "  start) " +
                  strOnStart +
                  "\n"
                  "    echo running > \"$state\" ;;\n"
                  "  stop) rm -f \"$state\" ;;\n"
                  "  status) [ -f \"$state\" ] && exit 0 || exit 3 ;;\n"
                  "esac\n"
                  "exit 0\n");
    chmod(strScript.c_str(), 0755);
  }

  // The service waits poll every 500 ms; this clock lets them pass at once.
  class NoWaitClock : public tov::platform::Clock {
   public:
    std::uint32_t TickCount() override { return m_dwNow; }
    // The value is widened before the multiplication; in 32 bits the product would wrap once the
    // clock passes 4294 ms.
    std::uint64_t PerformanceCounter() override { return std::uint64_t{m_dwNow} * 1000000u; }
    // Sleeping moves the tick count on, so a wait loop that compares ticks with a deadline still
    // reaches it. A sleep that did nothing could leave such a loop spinning.
    void SleepMs(std::uint32_t dwMs) override { m_dwNow += dwMs; }

   private:
    std::uint32_t m_dwNow = 0;
  };

  std::string m_strInitd;
  std::string m_strLog;
  NoWaitClock m_clock;
  tov::platform::Clock* m_pPreviousClock = nullptr;
};

struct DcbCase {
  const char* pszName;
  const wchar_t* pszValue;  // null: the value is missing
  bool bRestart;
  // Null: the value must still be missing afterwards.
  const wchar_t* pszAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const DcbCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class DcbRestartCases : public DcbRestart, public testing::WithParamInterface<DcbCase> {};

TEST_P(DcbRestartCases, OnlyExactlyOneRestartsTheServiceAndClearsTheFlag) {
  const DcbCase& c = GetParam();
  {
    CTovRegKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, kDcbKey, true, false));
    // The key store outlives a single case, so the value left by the one before must go first; the
    // Missing case depends on it.
    key.DeleteValue(kDcbChange);
    if (c.pszValue != nullptr) {
      ASSERT_TRUE(key.SetValue(kDcbChange, CTovString(c.pszValue), false));
    }
  }
  TestPvt pvt;
  bool bReboot = false;
  EXPECT_EQ(pvt.ApplyDone_UnloadDevice(&bReboot).ulErrCode, 0u);
  // State checks are logged too, but the word status contains neither stop nor start, so plain
  // searches tell the requests apart.
  const std::string strRequests = ReadFile(m_strLog);
  if (c.bRestart) {
    // Stopped first (its state checked around the request), then started.
    ASSERT_NE(strRequests.find("stop"), std::string::npos) << strRequests;
    EXPECT_LT(strRequests.find("stop"), strRequests.find("start")) << strRequests;
  } else {
    EXPECT_EQ(strRequests.find("stop"), std::string::npos) << strRequests;
    EXPECT_EQ(strRequests.find("start"), std::string::npos) << strRequests;
  }
  CTovRegKey key;
  ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, kDcbKey, false));
  CTovString strAfter;
  bool bPresent = key.GetValue(kDcbChange, strAfter);
  if (c.pszAfter == nullptr) {
    EXPECT_FALSE(bPresent);
  } else {
    ASSERT_TRUE(bPresent);
    EXPECT_EQ(strAfter.Str(), c.pszAfter);
    // Clearing the flag rewrites it as text, so its type must still be a string and not a number.
    EXPECT_EQ(key.GetRegType(kDcbChange), REG_SZ);
  }
}

// The values " 1" and "10" rule out a comparison that trims blanks, parses a number or looks at
// the first character only. Case names become part of the test names, so they may hold letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(, DcbRestartCases,
                         testing::Values(DcbCase{"One", L"1", true, L"0"}, DcbCase{"LeadingBlank", L" 1", false, L" 1"},
                                         DcbCase{"Zero", L"0", false, L"0"}, DcbCase{"OneAndMore", L"10", false, L"10"},
                                         DcbCase{"Missing", nullptr, false, nullptr}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// The configuration tool removes the DCB key while the service restarts:
// the flag cannot be cleared, and the trace says so.
TEST_F(DcbRestart, FlagThatCannotBeClearedIsReported) {
  {
    CTovRegKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, kDcbKey, true, false));
    ASSERT_TRUE(key.SetValue(kDcbChange, CTovString(L"1"), false));
  }
  const char* pszBuild = std::getenv("FCOEAGENT_BUILD_DIR");
  ASSERT_NE(pszBuild, nullptr);
  WriteScript(std::string("'") + pszBuild +
              "/tools/tovreg/tovreg' delete 'HKEY_LOCAL_MACHINE\\SOFTWARE\\KAVEL\\Network_Services\\TOV2\\DCB' "
              "|| exit 1");
  TestPvt pvt;
  bool bReboot = false;
  EXPECT_EQ(pvt.ApplyDone_UnloadDevice(&bReboot).ulErrCode, 0u);
  const std::string strRequests = ReadFile(m_strLog);
  ASSERT_NE(strRequests.find("start"), std::string::npos) << strRequests;
  CTovRegKey key;
  EXPECT_FALSE(key.Open(HKEY_LOCAL_MACHINE, kDcbKey, false)) << "the script did not remove the key";
  EXPECT_EQ(CountOf(PvtEnvironment::Trace(),
                    "CTovNetAgentPvt::ApplyDone_UnloadDevice() - unable to clear DcbAdvancedSettingChange - 1018"),
            1)
      << PvtEnvironment::Trace();
}

TEST(NetAgentPvt, UnloadDeviceWithoutTheDcbKeySkipsTheRestart) {
  {
    CTovRegKey tov2;
    ASSERT_TRUE(tov2.Open(HKEY_LOCAL_MACHINE, kTov2Key, true));
    // The result is not checked, since the key does not exist when this test runs alone. The
    // parameterized cases create it anew themselves, so removing it does not harm them in any
    // order.
    tov2.DeleteSubKey(L"DCB");
  }
  TestPvt pvt;
  bool bReboot = false;
  TOV_RESULT result = pvt.ApplyDone_UnloadDevice(&bReboot);
  EXPECT_EQ(result.ulErrCode, 0u);
  EXPECT_FALSE(bReboot);
  CTovRegKey key;
  EXPECT_FALSE(key.Open(HKEY_LOCAL_MACHINE, kDcbKey, false));  // not created either
}

// Registration happens during static initialization because GoogleTest must know an environment
// before RUN_ALL_TESTS. GoogleTest takes ownership, so nothing here may delete it.
[[maybe_unused]] testing::Environment* const g_pEnvironment = testing::AddGlobalTestEnvironment(new PvtEnvironment);

}  // namespace
}  // namespace fcoetest
