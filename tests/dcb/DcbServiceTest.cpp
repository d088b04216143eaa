// The DCB service client of the platform layer against the real kaveldcbd
// on a private bus that enforces the service's bus policy.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>

#include "DcbTestBed.h"
#include "platform/DcbService.h"

namespace dcbtest {
namespace {

using tov::platform::DcbAppRecord;
using tov::platform::DcbBus;
using tov::platform::DcbConfigRecord;
using tov::platform::DcbIoControl;
using tov::platform::DcbPfcRecord;
using tov::platform::kDcbIoControlProgId;
using tov::platform::OpenDcbBus;

// 0x80004005 is above the signed 32-bit maximum, so it is written unsigned and cast, giving
// -2147467259. The cases below expect it as a return value.
constexpr std::int32_t E_FAIL_ANSWER = static_cast<std::int32_t>(0x80004005u);
constexpr std::uint32_t kShortTimeoutMs = 300;

class DcbServiceTest : public ::testing::Test {
 protected:
  // Only the bus is started here. Tests start the daemon themselves, because some need the time
  // before it exists. A failed assertion in SetUp skips the test body.
  void SetUp() override {
    ASSERT_TRUE(m_bus.Start()) << "dbus-daemon did not start";
    m_topology = SourcePath("tests/dcb/service.json");
  }

  // m_topology is read at the call, so a test can replace it beforehand. A failed assertion leaves
  // only this helper; the calling test runs on.
  void StartDaemon() { ASSERT_TRUE(m_daemon.Start(m_bus, m_topology, m_dir.Path())); }

  // Opens the connection into m_spBus, where it stays for further objects, and returns null on
  // failure, so callers must check the result. The timeout set here also bounds the later queries
  // of the object.
  std::unique_ptr<DcbIoControl> Bind(std::uint32_t dwTimeoutMs = tov::platform::kDcbDefaultTimeoutMs) {
    std::unique_ptr<DcbIoControl> spObject;
    EXPECT_EQ(OpenDcbBus(m_spBus, dwTimeoutMs), 0);
    if (m_spBus != nullptr) {
      EXPECT_EQ(m_spBus->FindService(kDcbIoControlProgId), 0);
      EXPECT_EQ(m_spBus->CreateObject(kDcbIoControlProgId, spObject), 0);
    }
    return spObject;
  }

  // The order of these members matters: m_bus takes its path from m_dir, and destruction runs
  // backwards, so connection, daemon and bus go before the folder with their files.
  TempDir m_dir;
  PrivateBus m_bus{m_dir.Path()};
  fs::path m_topology;
  DcbDaemon m_daemon;
  std::unique_ptr<DcbBus> m_spBus;
};

// What the three queries should give for one adapter: nConfig, nApp and nPfc are the return
// values, the other fields the contents of the records.
struct AnswerCase {
  const char* pszAdapter;
  std::int32_t nConfig;
  std::uint8_t bEnabled;
  std::int32_t nApp;
  std::uint8_t bMap;
  std::int32_t nPfc;
  std::array<std::uint32_t, 8> words;
};

TEST_F(DcbServiceTest, QueriesCarryTheServiceAnswersAndRecords) {
  StartDaemon();
  auto spObject = Bind();
  ASSERT_NE(spObject, nullptr);
  // The second adapter's name would break a command line or a path: it must
  // arrive as it is.
  const AnswerCase cases[] = {
      {"eth-p3", 0, 1, 0, 8, 0, {0, 0, 0, 1, 0, 0, 0, 0}},
      {"eth 2'; rm -rf /x", 5, 1, 0, 0, 0, {}},
      {"eth-fail", E_FAIL_ANSWER, 0, 2, 255, 3, {4294967295u, 0, 0, 0, 0, 0, 0, 2}},
      {"eth-plain", 0, 0, 0, 0, 0, {}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.pszAdapter);
    // Fresh records for each adapter, so a value left by the previous one cannot pass as an
    // answer.
    DcbConfigRecord config;
    DcbAppRecord app;
    DcbPfcRecord pfc;
    EXPECT_EQ(spObject->GetDcbConfig(c.pszAdapter, config), c.nConfig);
    EXPECT_EQ(config.bDcbEnabled, c.bEnabled);
    // The record is compared even when the answer is not zero: eth-fail returns 2 here and still
    // delivers a map of 255.
    EXPECT_EQ(spObject->GetAppOperState(c.pszAdapter, false, app), c.nApp);
    EXPECT_EQ(app.bFcoePriorityMap, c.bMap);
    EXPECT_EQ(spObject->GetPfcState(c.pszAdapter, pfc), c.nPfc);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(pfc.dwPfcEnabled[i], c.words[static_cast<size_t>(i)]) << "priority " << i;
    }
  }
}

TEST_F(DcbServiceTest, UnknownAdapterIsAFailedQuery) {
  StartDaemon();
  auto spObject = Bind();
  ASSERT_NE(spObject, nullptr);
  // The last name is a known adapter plus a newline, so it fails only if names are compared whole
  // and untrimmed.
  for (const char* pszAdapter : {"eth-none", "", "eth-p3\n"}) {
    SCOPED_TRACE(pszAdapter);
    DcbConfigRecord config;
    DcbPfcRecord pfc;
    EXPECT_LT(spObject->GetDcbConfig(pszAdapter, config), 0);
    EXPECT_LT(spObject->GetPfcState(pszAdapter, pfc), 0);
  }
  // Text that is not UTF-8 cannot travel as a bus string.
  DcbConfigRecord config;
  EXPECT_LT(spObject->GetDcbConfig("eth\xff", config), 0);
}

TEST_F(DcbServiceTest, ProgIdIsUnknownWithoutProviderOrWhenMalformed) {
  ASSERT_EQ(OpenDcbBus(m_spBus), 0);
  std::unique_ptr<DcbIoControl> spObject;
  // No daemon runs and the service folder is still empty, so nothing could provide the object.
  EXPECT_LT(m_spBus->FindService(kDcbIoControlProgId), 0);
  EXPECT_LT(m_spBus->CreateObject(kDcbIoControlProgId, spObject), 0);
  EXPECT_EQ(spObject, nullptr);

  StartDaemon();
  // The daemon is up now, so a refusal comes from the text of the ProgID and not from a lacking
  // provider.
  for (const char* pszProgId : {"", "KavelDCB", "KavelDCB.IoControl", "KavelDCB.IoControl.x", "Kavel/DCB.IoControl.1",
                                "KavelDCB.IoControl.1.2", "KavelDCB..1", "1Kavel.IoControl.1"}) {
    SCOPED_TRACE(pszProgId);
    EXPECT_LT(m_spBus->FindService(pszProgId), 0);
    EXPECT_LT(m_spBus->CreateObject(pszProgId, spObject), 0);
  }
  EXPECT_EQ(m_spBus->FindService(nullptr), -EINVAL);
  // The connection dates from before the daemon. Finding the service now shows that the earlier
  // failures were neither remembered nor harmful to it.
  EXPECT_EQ(m_spBus->FindService(kDcbIoControlProgId), 0);
}

TEST_F(DcbServiceTest, ServiceIsStartedOnDemandWhenTheBusCanActivateIt) {
  // The Exec line needs the bus address, which exists only once the bus runs. The file therefore
  // arrives after the bus has read its folder, and a reload is needed.
  WriteFile(m_bus.ServiceDir() / "com.kavel.KavelDCB.service",
            "[D-BUS Service]\nName=com.kavel.KavelDCB\nExec=" + DaemonPath() + " --address " + m_bus.Address() +
                " --topology " + m_topology.string() + "\n");
  // The bus reads its service folder again when asked.
  ASSERT_EQ(OpenDcbBus(m_spBus), 0);
  sd_bus* pRaw = nullptr;
  // This reaches the private bus, because PrivateBus::Start exported its address as that of the
  // system bus.
  ASSERT_GE(sd_bus_open_system(&pRaw), 0);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  EXPECT_GE(sd_bus_call_method(pRaw, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ReloadConfig", &error, nullptr, ""),
            0)
      << error.message;
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(pRaw);

  // StartDaemon is not called in this test, so the answers below can come only from a daemon the
  // bus has started.
  EXPECT_EQ(m_spBus->FindService(kDcbIoControlProgId), 0);
  std::unique_ptr<DcbIoControl> spObject;
  ASSERT_EQ(m_spBus->CreateObject(kDcbIoControlProgId, spObject), 0);
  DcbConfigRecord config;
  EXPECT_EQ(spObject->GetDcbConfig("eth-p3", config), 0);
  EXPECT_EQ(config.bDcbEnabled, 1);
}

TEST_F(DcbServiceTest, HungQueryFailsWithinTheTimeoutAndTheServiceGoesOn) {
  StartDaemon();
  auto spObject = Bind(kShortTimeoutMs);
  ASSERT_NE(spObject, nullptr);
  DcbPfcRecord pfc;
  const std::uint64_t qwStart = NowMs();
  EXPECT_EQ(spObject->GetPfcState("eth-hang", pfc), -ETIMEDOUT);
  // The limit of 2000 ms leaves slack over the 300 ms timeout for a slow machine.
  EXPECT_LT(NowMs() - qwStart, 2000u);
  DcbConfigRecord config;
  // The same object asks about the same adapter again: one hung query must block neither the
  // daemon nor the client's connection.
  EXPECT_EQ(spObject->GetDcbConfig("eth-hang", config), 0);
  EXPECT_EQ(config.bDcbEnabled, 1);
}

TEST_F(DcbServiceTest, StalledBusMakesTheConnectionFailWithinTheTimeout) {
  // A stopped bus still has its listening socket, so the kernel can complete the connect while
  // nobody answers the handshake. The timeout has to cover that part too.
  m_bus.Pause();
  const std::uint64_t qwStart = NowMs();
  EXPECT_LT(OpenDcbBus(m_spBus, kShortTimeoutMs), 0);
  EXPECT_EQ(m_spBus, nullptr);
  EXPECT_LT(NowMs() - qwStart, 2000u);
  m_bus.Resume();
}

TEST_F(DcbServiceTest, ObjectStaysBoundToTheInstanceThatAnswered) {
  StartDaemon();
  auto spOld = Bind(kShortTimeoutMs);
  ASSERT_NE(spOld, nullptr);
  DcbConfigRecord config;
  ASSERT_EQ(spOld->GetDcbConfig("eth-p3", config), 0);

  m_daemon.Kill();
  const std::uint64_t qwStart = NowMs();
  EXPECT_LT(spOld->GetDcbConfig("eth-p3", config), 0);
  EXPECT_LT(NowMs() - qwStart, 2000u) << "a vanished service must fail at once, not by timeout";

  StartDaemon();
  // The new daemon owns the same name, yet the old object must not reach it. A new object on the
  // same connection does.
  EXPECT_LT(spOld->GetDcbConfig("eth-p3", config), 0);
  std::unique_ptr<DcbIoControl> spNew;
  ASSERT_EQ(m_spBus->CreateObject(kDcbIoControlProgId, spNew), 0);
  EXPECT_EQ(spNew->GetDcbConfig("eth-p3", config), 0);
  // Objects keep the connection open after the bus object is gone.
  m_spBus.reset();
  EXPECT_EQ(spNew->GetDcbConfig("eth-p3", config), 0);
}

// Runs fn in a child process as the unprivileged user; its exit status.
int RunAsNobody(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Groups go first and the user last, since after giving up root the process could no longer
    // change its groups. Status 126 stays apart from the values fn returns.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
      _exit(126);
    }
    // _exit skips the exit handlers and static destructors copied from the parent, which would
    // otherwise run twice.
    _exit(fn());
  }
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

TEST_F(DcbServiceTest, PolicyLetsAnyUserQueryButOnlyRootOwnTheName) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to act as another user";
  }
  // Tried before StartDaemon, while the name is free, so a refusal is due to the policy and not to
  // another owner.
  Child ownerAttempt;
  ASSERT_TRUE(ownerAttempt.Spawn({DaemonPath(), "--address", m_bus.Address(), "--topology", m_topology.string()}, -1,
                                 65534, 65534));
  // Status 1 is told apart from 126 and 127 (user switch or exec failed), 2 (topology refused) and
  // -1 (timeout or signal).
  EXPECT_EQ(ownerAttempt.Wait(10000), 1) << "an unprivileged user must not own the service name";

  StartDaemon();
  // The child opens its own connection: the bus judges a client by the user it connected as, and
  // an sd-bus connection must not be used across a fork.
  const int nQuery = RunAsNobody([] {
    std::unique_ptr<DcbBus> spBus;
    std::unique_ptr<DcbIoControl> spObject;
    DcbConfigRecord config;
    if (OpenDcbBus(spBus) < 0 || spBus->CreateObject(kDcbIoControlProgId, spObject) < 0) {
      return 2;
    }
    return spObject->GetDcbConfig("eth-p3", config) == 0 && config.bDcbEnabled == 1 ? 0 : 3;
  });
  EXPECT_EQ(nQuery, 0) << "the read-only queries are open to every local user";

  const int nOther = RunAsNobody([] {
    sd_bus* pBus = nullptr;
    if (sd_bus_open_system(&pBus) < 0) {
      return 2;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(pBus, "com.kavel.KavelDCB", "/com/kavel/KavelDCB/IoControl",
                                     "org.freedesktop.DBus.Properties", "GetAll", &error, nullptr, "s",
                                     "com.kavel.KavelDCB.IoControl1");
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(pBus);
    // sd-bus reports the bus's AccessDenied error as -EACCES. Any other outcome, such as success
    // or an unknown method, gives 3 and fails the test.
    return r == -EACCES ? 0 : 3;
  });
  EXPECT_EQ(nOther, 0) << "methods outside the query interface stay denied";
}

TEST_F(DcbServiceTest, DaemonRefusesMalformedDcbSectionsAndServesTheDemoTopology) {
  // Each section breaks one rule, often by the smallest step: 256 is one above an 8-bit value,
  // 2147483648 one above a signed 32-bit one, and seven words are one too few.
  const char* const sections[] = {
      R"({"config": {"enabled": "yes"}})",
      R"({"app": {"fcoe_priority_map": 256}})",
      R"({"pfc": {"words": [1, 0, 0, 0, 0, 0, 0]}})",
      R"({"pfc": {"words": [0, 0, 0, 0, 0, 0, 0, -1]}})",
      R"({"app": {"answer": 1.5}})",
      R"({"config": {"answer": 2147483648}})",
      R"([])",
  };
  for (const char* pszSection : sections) {
    SCOPED_TRACE(pszSection);
    const fs::path file = m_dir.Path() / "bad.json";
    WriteFile(file, std::string(R"({"adapters": [{"name": "eth9", "dcb": )") + pszSection + "}]}");
    Child daemon;
    ASSERT_TRUE(daemon.Spawn({DaemonPath(), "--address", m_bus.Address(), "--topology", file.string()}));
    EXPECT_EQ(daemon.Wait(10000), 2);
  }

  // Must precede StartDaemon, which hands the path to the daemon.
  m_topology = SourcePath("testbed/topologies/default.json");
  StartDaemon();
  auto spObject = Bind();
  ASSERT_NE(spObject, nullptr);
  DcbConfigRecord config;
  EXPECT_EQ(spObject->GetDcbConfig("eth2", config), 0);
  EXPECT_EQ(config.bDcbEnabled, 1);
}

}  // namespace
}  // namespace dcbtest
