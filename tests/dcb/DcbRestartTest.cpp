// The DCB restart that a settings change asks for, made by the agents of
// two processes at the end of one apply: the testbed's service through its
// init script, on a private bus, and the key store of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "DcbTestBed.h"
#include "FcoeAgent/TovRegKey.h"
#include "platform/NamedMutex.h"

namespace dcbtest {
namespace {

constexpr const wchar_t* kTov2Key = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2";
constexpr const wchar_t* kDcbKey = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2\\DCB";
constexpr const wchar_t* kDcbChange = L"DcbAdvancedSettingChange";
constexpr int kRunning = 0;

int CountOf(const std::string& strText, const std::string& strNeedle) {
  int nCount = 0;
  for (size_t n = strText.find(strNeedle); n != std::string::npos; n = strText.find(strNeedle, n + 1)) ++nCount;
  return nCount;
}

class DcbRestartAcrossProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_bus.Start());
    UseTestbedService(RunDir());
    setenv("TOV_REGISTRY", (m_dir.Path() / "registry.db").c_str(), 1);
    setenv("TOV_INITD_DIR", (m_dir.Path() / "initd").c_str(), 1);
    setenv("TOV_MUTEX_NAMESPACE", m_dir.Path().filename().c_str(), 1);
    m_strMutexObject = tov::platform::NamedMutexObjectName(L"Global\\KavelDcbRestart");
    // "KavelDCB" is the testbed's script, behind one that notes each request.
    fs::create_directories(m_dir.Path() / "initd");
    const fs::path script = m_dir.Path() / "initd" / "kaveldcb";
    WriteFile(script,
              "#!/bin/sh\necho \"$1\" >> '" + Requests().string() + "'\nexec '" + InitScriptPath() + "' \"$@\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    CTovRegKey tov2;
    ASSERT_TRUE(tov2.Create(HKEY_LOCAL_MACHINE, kTov2Key, true, false));
    const std::string strDir = m_dir.Path().string();  // the probes' traces go there
    ASSERT_TRUE(tov2.SetValue(L"InstalledDir", CTovString(std::wstring(strDir.begin(), strDir.end()).c_str()), false));
  }

  void TearDown() override {
    RunInitScript("stop");
    unlink(m_strMutexObject.c_str());
  }

  fs::path RunDir() const { return m_dir.Path() / "run"; }
  fs::path Requests() const { return m_dir.Path() / "requests.log"; }

  TempDir m_dir;
  PrivateBus m_bus{m_dir.Path()};
  std::string m_strMutexObject;
};

// Both see the flag set; one restarts the service and clears the flag, the
// other finds it cleared and leaves the new instance alone.
TEST_F(DcbRestartAcrossProcesses, TwoAgentsRestartTheServiceOnceBetweenThem) {
  ASSERT_EQ(RunInitScript("start"), 0);
  const pid_t pidBefore = ServicePid(RunDir());
  {
    CTovRegKey dcb;
    ASSERT_TRUE(dcb.Create(HKEY_LOCAL_MACHINE, kDcbKey, true, false));
    ASSERT_TRUE(dcb.SetValue(kDcbChange, CTovString(L"1"), false));
  }
  fs::remove(Requests());
  int aGo[2];
  ASSERT_EQ(pipe2(aGo, O_CLOEXEC), 0);
  Child first;
  Child second;
  ASSERT_TRUE(first.Spawn({DCBTEST_APPLY_PROBE, "probe1.txt"}, -1, 0, 0, aGo[0]));
  ASSERT_TRUE(second.Spawn({DCBTEST_APPLY_PROBE, "probe2.txt"}, -1, 0, 0, aGo[0]));
  close(aGo[0]);
  close(aGo[1]);  // both go now
  EXPECT_EQ(first.Wait(120000), 0);
  EXPECT_EQ(second.Wait(120000), 0);

  const std::string strRequests = ReadFile(Requests());
  EXPECT_EQ(CountOf(strRequests, "stop\n"), 1) << strRequests;
  EXPECT_EQ(CountOf(strRequests, "start\n"), 1) << strRequests;
  EXPECT_EQ(RunInitScript("status"), kRunning);
  EXPECT_NE(ServicePid(RunDir()), pidBefore);
  const std::string strDaemonLog = ReadFile(RunDir() / "kaveldcbd.log");
  EXPECT_EQ(strDaemonLog.find("cannot own"), std::string::npos) << strDaemonLog;
  CTovRegKey dcb;
  ASSERT_TRUE(dcb.Open(HKEY_LOCAL_MACHINE, kDcbKey, false));
  CTovString strAfter;
  ASSERT_TRUE(dcb.GetValue(kDcbChange, strAfter));
  EXPECT_EQ(strAfter.Str(), L"0");
}

}  // namespace
}  // namespace dcbtest
