// Service control over real init scripts in a folder of the test's own. The
// 500 ms waits go through a fake clock that only counts, except in the one
// test that waits for real.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>

#include "Common/Src/Helper.h"
#include "HelperTestSupport.h"
#include "platform/Clock.h"

namespace helpertest {
namespace {

class CountingClock final : public tov::platform::Clock {
 public:
  std::uint32_t TickCount() override { return 0; }
  std::uint64_t PerformanceCounter() override { return 0; }
  void SleepMs(std::uint32_t dwMs) override {
    ++m_nSleeps;
    m_nSleptMs += dwMs;
  }
  int m_nSleeps = 0;
  std::uint64_t m_nSleptMs = 0;
};

// Real time, plus the time the sleeps stand for: each sleep is skipped and
// moves the clock on by m_nScale times its length. So the clock sees how
// long scripts really run, and a wait of 25.5 s passes in little real time.
class SkippingClock final : public tov::platform::Clock {
 public:
  explicit SkippingClock(std::uint32_t nScale) : m_nScale(nScale) {}
  std::uint32_t TickCount() override {
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
    return static_cast<std::uint32_t>(real.count()) + m_dwSkippedMs;
  }
  std::uint64_t PerformanceCounter() override { return std::uint64_t{TickCount()} * 1000000u; }
  void SleepMs(std::uint32_t dwMs) override { m_dwSkippedMs += dwMs * m_nScale; }

 private:
  const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  const std::uint32_t m_nScale;
  std::uint32_t m_dwSkippedMs = 0;
};

class ServiceControlTest : public HelperTest {
 protected:
  void SetUp() override {
    HelperTest::SetUp();
    m_initd = m_dir / "init.d";
    fs::create_directories(m_initd);
    setenv("TOV_INITD_DIR", m_initd.c_str(), 1);
    // No bus, so that the scripts alone answer whatever bus the machine has
    // (the bus's answers are tested with the DCB service).
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (m_dir / "no-bus").string()).c_str(), 1);
    setenv("SERVICE_STATE_DIR", m_dir.c_str(), 1);
    setenv("SERVICE_LOG", (m_dir / "requests.log").c_str(), 1);
    m_pPrevious = tov::platform::SetClock(&m_clock);
  }

  void TearDown() override {
    tov::platform::SetClock(m_pPrevious);
    StopLeftovers();
    unsetenv("TOV_INITD_DIR");
    unsetenv("TOV_INITD_TIMEOUT_MS");
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    HelperTest::TearDown();
  }

  // The real test service (a script that runs a background process).
  void InstallRealService(const char* pszName) {
    fs::copy_file(fs::path(FCOEAGENT_TEST_INITD) / "kaveldcb", m_initd / pszName);
  }

  // A script whose answers are given inline; it logs every request.
  void InstallScript(const char* pszName, const std::string& strStatus, const std::string& strStart = "exit 0",
                     const std::string& strStop = "exit 0") {
    fs::path script = m_initd / pszName;
    std::ofstream out(script);
    out << "#!/bin/sh\necho \"$1\" >> \"$SERVICE_LOG\"\ncase \"$1\" in\n"
        << "  status) " << strStatus << ";;\n"
        << "  start) " << strStart << ";;\n"
        << "  stop) " << strStop << ";;\n"
        << "esac\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
  }

  int StatusRuns() const {
    std::ifstream in(m_dir / "requests.log");
    int nRuns = 0;
    std::string strLine;
    while (std::getline(in, strLine)) nRuns += strLine == "status" ? 1 : 0;
    return nRuns;
  }

  std::string Requests() const {
    std::ifstream in(m_dir / "requests.log");
    std::string strAll, strLine;
    while (std::getline(in, strLine)) strAll += strLine + " ";
    return strAll;
  }

  static bool ProcessAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string strStat;
    std::getline(stat, strStat);
    size_t nClose = strStat.rfind(')');
    return nClose != std::string::npos && nClose + 2 < strStat.size() && strStat[nClose + 2] != 'Z';
  }

  pid_t ServicePid(const char* pszName) const {
    std::ifstream in(m_dir / (std::string(pszName) + ".pid"));
    pid_t pid = 0;
    in >> pid;
    return pid;
  }

  // Ends a background process a failed test may have left running.
  void StopLeftovers() {
    for (const char* pszName : {"kaveldcb", "kavelfcoedcb", "msiscsi"}) {
      pid_t pid = ServicePid(pszName);
      if (pid > 0) kill(pid, SIGKILL);
    }
  }

  fs::path m_initd;
  CountingClock m_clock;
  tov::platform::Clock* m_pPrevious = nullptr;
};

TEST_F(ServiceControlTest, StartAndStopARealService) {
  InstallRealService("kaveldcb");
  CHelper helper;
  EXPECT_FALSE(helper.IsServiceRunning(TOV_SERVICE_KAVEL_DCB));

  EXPECT_TRUE(helper.TovStartService(TOV_SERVICE_KAVEL_DCB));
  EXPECT_EQ(m_clock.m_nSleeps, 1) << "the first poll after 500 ms sees it running";
  pid_t pid = ServicePid("kaveldcb");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(ProcessAlive(pid));
  EXPECT_TRUE(helper.IsServiceRunning(TOV_SERVICE_KAVEL_DCB));

  // Starting a running service: the start request changes nothing.
  EXPECT_TRUE(helper.TovStartService(TOV_SERVICE_KAVEL_DCB));
  EXPECT_EQ(ServicePid("kaveldcb"), pid);

  EXPECT_TRUE(helper.TovStopService(TOV_SERVICE_KAVEL_DCB));
  EXPECT_FALSE(ProcessAlive(pid));
  EXPECT_FALSE(helper.IsServiceRunning(TOV_SERVICE_KAVEL_DCB));
}

TEST_F(ServiceControlTest, SelectorsNameTheirServices) {
  InstallScript("kaveldcb", "exit 3");
  InstallScript("kavelfcoedcb", "exit 0");
  InstallScript("msiscsi", "exit 0");
  CHelper helper;
  EXPECT_FALSE(helper.IsServiceRunning(TOV_SERVICE_KAVEL_DCB));
  EXPECT_TRUE(helper.IsServiceRunning(TOV_SERVICE_KAVEL_FCOE_DCB));
  EXPECT_TRUE(helper.IsServiceRunning(TOV_SERVICE_MS_ISCSI));
  EXPECT_FALSE(helper.IsServiceRunning(3));
  // The iSCSI initiator is only watched, never started or stopped.
  EXPECT_FALSE(helper.TovStopService(TOV_SERVICE_MS_ISCSI));
  EXPECT_FALSE(helper.TovStartService(TOV_SERVICE_MS_ISCSI));
  EXPECT_FALSE(helper.TovStartService(0xFFFFFFFF));
}

TEST_F(ServiceControlTest, StatusAnswersDecideRunningAndStopped) {
  struct Row {
    const char* pszStatus;
    bool bRunning;
    bool bStopResult;
    const char* pszRequests;  // what TovStopService asked the script
  };
  const Row kRows[] = {
      {"exit 3", false, true, "status "},       // stopped: no stop request
      {"exit 1", false, true, "status "},       // dead with a stale pid file
      {"exit 4", false, false, "status "},      // unknown: nothing is sent
      {"sleep 30", false, false, "status "},    // hangs: killed, unknown
      {"kill -9 $$", false, false, "status "},  // dies by a signal
  };
  setenv("TOV_INITD_TIMEOUT_MS", "300", 1);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.pszStatus);
    InstallScript("kaveldcb", row.pszStatus);
    CHelper helper;
    EXPECT_EQ(helper.IsServiceRunning(TOV_SERVICE_KAVEL_DCB), row.bRunning);
    fs::remove(m_dir / "requests.log");
    EXPECT_EQ(helper.TovStopService(TOV_SERVICE_KAVEL_DCB), row.bStopResult);
    EXPECT_EQ(Requests(), row.pszRequests);
    EXPECT_EQ(m_clock.m_nSleeps, 0);
  }
}

TEST_F(ServiceControlTest, ServiceThatNeverStartsGivesUpAfter51Polls) {
  InstallScript("kaveldcb", "exit 3");
  EXPECT_FALSE(CHelper().TovStartService(TOV_SERVICE_KAVEL_DCB));
  EXPECT_EQ(m_clock.m_nSleeps, 51);
  EXPECT_EQ(m_clock.m_nSleptMs, 25500u);
}

TEST_F(ServiceControlTest, FailedStopRequestIsReported) {
  InstallScript("kaveldcb", "exit 0", "exit 0", "exit 7");
  EXPECT_FALSE(CHelper().TovStopService(TOV_SERVICE_KAVEL_DCB));
  EXPECT_TRUE(Traced("ControlService stop failed - 7"));
  EXPECT_EQ(Requests(), "status stop ");
}

TEST_F(ServiceControlTest, HangingStopIsKilledAndFails) {
  setenv("TOV_INITD_TIMEOUT_MS", "300", 1);
  InstallScript("kaveldcb", "exit 0", "exit 0", "sleep 30");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CHelper().TovStopService(TOV_SERVICE_KAVEL_DCB));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(Traced("ControlService stop failed - "));
}

TEST_F(ServiceControlTest, StopThatDoesNotTakeEffectFailsAfter51Polls) {
  InstallScript("kaveldcb", "exit 0");  // stop "succeeds" but it keeps running
  EXPECT_FALSE(CHelper().TovStopService(TOV_SERVICE_KAVEL_DCB));
  EXPECT_EQ(m_clock.m_nSleeps, 51);
}

// A status that hangs holds up neither a single question (the HBA record
// asks whether the DCB service runs) nor a wait: each status run gets the
// time left of the wait's 25.5 s on the clock, and at most a few seconds.
TEST_F(ServiceControlTest, HungStatusRunsShareTheWaitsDeadline) {
  enum class Call { IsRunning, Start, Stop };
  struct Row {
    const char* pszWhat;
    Call eCall;
    std::uint32_t nClockScale;  // clock time a sleep of 1 ms stands for
    const char* pszRunLimitMs;  // TOV_INITD_TIMEOUT_MS, or null
    const char* pszStatus;
    int nMaxStatusRuns;
  };
  // Answers "running" to the first status request and hangs from then on.
  const char* pszRunsThenHangs =
      "[ -f \"$SERVICE_STATE_DIR/asked\" ] && sleep 30; touch \"$SERVICE_STATE_DIR/asked\"; exit 0";
  const Row kRows[] = {
      // Would answer "running" after 8 s: cut at the limit of one status run.
      {"question", Call::IsRunning, 1, nullptr, "sleep 8; exit 0", 1},
      // The first sleep leaves 500 ms of the wait; the status run gets that,
      // not the time it would need to answer "running".
      {"last poll", Call::Start, 50, nullptr, "sleep 2; exit 0", 1},
      // Every poll costs 2 s of sleep and 100 ms of a killed run: at most 13
      // runs fit in 25.5 s.
      {"start", Call::Start, 4, "100", "sleep 30", 13},
      {"stop", Call::Stop, 4, "100", pszRunsThenHangs, 1 + 13},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.pszWhat);
    if (row.pszRunLimitMs != nullptr) {
      setenv("TOV_INITD_TIMEOUT_MS", row.pszRunLimitMs, 1);
    } else {
      unsetenv("TOV_INITD_TIMEOUT_MS");
    }
    fs::remove(m_dir / "requests.log");
    fs::remove(m_dir / "asked");
    InstallScript("kaveldcb", row.pszStatus);
    SkippingClock clock(row.nClockScale);
    tov::platform::SetClock(&clock);
    CHelper helper;
    bool bResult = true;
    if (row.eCall == Call::IsRunning) bResult = helper.IsServiceRunning(TOV_SERVICE_KAVEL_DCB);
    if (row.eCall == Call::Start) bResult = helper.TovStartService(TOV_SERVICE_KAVEL_DCB);
    if (row.eCall == Call::Stop) bResult = helper.TovStopService(TOV_SERVICE_KAVEL_DCB);
    tov::platform::SetClock(&m_clock);
    EXPECT_FALSE(bResult);
    EXPECT_GE(StatusRuns(), 1);
    EXPECT_LE(StatusRuns(), row.nMaxStatusRuns);
  }
}

TEST_F(ServiceControlTest, MissingOrUnusableScriptIsNoService) {
  CHelper helper;
  EXPECT_FALSE(helper.IsServiceRunning(TOV_SERVICE_KAVEL_DCB));
  EXPECT_FALSE(helper.TovStartService(TOV_SERVICE_KAVEL_DCB));
  EXPECT_FALSE(helper.TovStopService(TOV_SERVICE_KAVEL_DCB));
  EXPECT_EQ(m_clock.m_nSleeps, 0) << "nothing to wait for";

  InstallScript("kaveldcb", "exit 0");
  fs::permissions(m_initd / "kaveldcb", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(helper.IsServiceRunning(TOV_SERVICE_KAVEL_DCB));
  EXPECT_EQ(Requests(), "");
}

// The folder is handed to the system as a path, never to a shell: quotes,
// blanks and command substitutions in it stay plain characters.
TEST_F(ServiceControlTest, ScriptFolderIsNeverInterpretedByAShell) {
  fs::path odd = m_dir / "init d;$(touch injected)'\"";
  fs::create_directories(odd);
  setenv("TOV_INITD_DIR", odd.c_str(), 1);
  m_initd = odd;
  InstallScript("kaveldcb", "exit 0");
  EXPECT_TRUE(CHelper().IsServiceRunning(TOV_SERVICE_KAVEL_DCB));
  EXPECT_EQ(Requests(), "status ");
  EXPECT_FALSE(fs::exists("injected"));
  EXPECT_FALSE(fs::exists(m_dir / "injected"));
}

// The one test that sleeps for real: start, then stop, with the system clock.
TEST_F(ServiceControlTest, RealWaitsLastOnePollInterval) {
  tov::platform::SetClock(nullptr);
  InstallRealService("kaveldcb");
  CHelper helper;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(helper.TovStartService(TOV_SERVICE_KAVEL_DCB));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(500));
  EXPECT_LT(elapsed, std::chrono::milliseconds(5000));

  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(helper.TovStopService(TOV_SERVICE_KAVEL_DCB));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(helper.IsServiceRunning(TOV_SERVICE_KAVEL_DCB));
}

}  // namespace
}  // namespace helpertest
