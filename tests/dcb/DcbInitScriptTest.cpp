// The service's LSB init script, run the way the service control runs it:
// directly, with an argument vector and the caller's environment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "DcbTestBed.h"

namespace dcbtest {
namespace {

constexpr int kRunning = 0;
constexpr int kDeadWithPidFile = 1;
constexpr int kStopped = 3;
// Unlike the three codes above, which status returns, this one is the exit code expected of start
// when the daemon's program file does not exist.
constexpr int kNotInstalled = 5;

class DcbInitScriptTest : public ::testing::Test {
 protected:
  // The bus comes first because its Start() puts DBUS_SYSTEM_BUS_ADDRESS into this process's
  // environment, which the script and the daemon inherit.
  void SetUp() override {
    ASSERT_TRUE(m_bus.Start());
    UseTestbedService(RunDir());
  }

  void TearDown() override { Run("stop"); }

  static int Run(const char* pszAction) { return RunInitScript(pszAction); }

  fs::path RunDir() const { return m_dir.Path() / "run"; }
  pid_t DaemonPid() const { return ServicePid(RunDir()); }

  TempDir m_dir;
  PrivateBus m_bus{m_dir.Path()};
};

TEST_F(DcbInitScriptTest, StartStatusStopFollowTheLsbCodes) {
  EXPECT_EQ(Run("status"), kStopped);
  EXPECT_EQ(Run("stop"), 0) << "stopping a stopped service succeeds";
  ASSERT_EQ(Run("start"), 0);
  EXPECT_EQ(Run("status"), kRunning);
  const pid_t pid = DaemonPid();
  EXPECT_EQ(Run("start"), 0) << "starting a running service succeeds";
  EXPECT_EQ(DaemonPid(), pid) << "and starts no second daemon";
  EXPECT_EQ(Run("stop"), 0);
  EXPECT_EQ(Run("status"), kStopped);
  EXPECT_FALSE(fs::exists(RunDir() / "kaveldcbd.pid"));
}

TEST_F(DcbInitScriptTest, KilledDaemonIsReportedDeadAndCanBeStartedAgain) {
  ASSERT_EQ(Run("start"), 0);
  ASSERT_EQ(kill(DaemonPid(), SIGKILL), 0);
  // The pid file stays behind; a zombie or a recycled pid must not count.
  const std::uint64_t qwDeadline = NowMs() + 5000;
  // SIGKILL takes effect asynchronously, so status may still answer kRunning for a moment. The
  // loop needs no sleep because each Run() starts a process and waits for it.
  int nStatus = Run("status");
  while (nStatus == kRunning && NowMs() < qwDeadline) {
    nStatus = Run("status");
  }
  EXPECT_EQ(nStatus, kDeadWithPidFile);
  // The test's own pid belongs to a live process, so checking only that the pid exists would
  // wrongly give kRunning.
  WriteFile(RunDir() / "kaveldcbd.pid", std::to_string(getpid()) + "\n");
  EXPECT_EQ(Run("status"), kDeadWithPidFile) << "a pid file naming another program";
  WriteFile(RunDir() / "kaveldcbd.pid", "12x; rm -rf /\n");
  EXPECT_EQ(Run("status"), kDeadWithPidFile) << "a pid file holding no number";
  EXPECT_EQ(Run("start"), 0);
  EXPECT_EQ(Run("status"), kRunning);
}

TEST_F(DcbInitScriptTest, StartFailsPromptlyWhenTheDaemonCannotServe) {
  const struct {
    const char* pszWhat;
    const char* pszVariable;
    std::string strValue;
    int nExpected;
  } cases[] = {
      {"missing topology", "KAVELHAPI_TOPOLOGY", (m_dir.Path() / "none.json").string(), 1},
      {"no bus", "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (m_dir.Path() / "nobus").string(), 1},
      {"no daemon", "KAVELDCBD", (m_dir.Path() / "kaveldcbd").string(), kNotInstalled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    // The variable must already be set, since building a std::string from a null pointer is
    // undefined. SetUp() sets all three.
    const std::string strSaved = std::getenv(c.pszVariable);
    setenv(c.pszVariable, c.strValue.c_str(), 1);
    const std::uint64_t qwStart = NowMs();
    EXPECT_EQ(Run("start"), c.nExpected);
    EXPECT_LT(NowMs() - qwStart, 5000u);
    // kStopped rather than kDeadWithPidFile also shows that the failed start left no pid file
    // behind.
    EXPECT_EQ(Run("status"), kStopped);
    // Restoring the value keeps one broken setting per case and lets the final start succeed.
    setenv(c.pszVariable, strSaved.c_str(), 1);
  }
  EXPECT_EQ(Run("start"), 0) << "the demo topology serves";
}

}  // namespace
}  // namespace dcbtest
