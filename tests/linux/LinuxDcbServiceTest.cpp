// kavel-dcbd as systemd runs it (Type=notify) and as the agent's client
// reaches it: on a private bus, in a network namespace of its own (where
// only loopback exists), with a notify socket of the test's own. Its unit
// gives it no capability at all, so it is also run with every capability
// dropped (as root without them): DCB netlink queries need none.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "DcbTestBed.h"
#include "platform/DcbService.h"

namespace dcbtest {
namespace {

using tov::platform::DcbConfigRecord;
using tov::platform::DcbIoControl;
using tov::platform::DcbPfcRecord;
using tov::platform::kDcbIoControlProgId;

// A datagram socket where the service's notifications arrive.
class NotifySocket {
 public:
  explicit NotifySocket(const fs::path& path) : m_path(path) {
    m_nFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (bind(m_nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(m_nFd);
      m_nFd = -1;
    }
    const timeval timeout{10, 0};  // bounds a wait for a message that never comes
    setsockopt(m_nFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~NotifySocket() {
    if (m_nFd >= 0) close(m_nFd);
  }
  bool IsOpen() const { return m_nFd >= 0; }
  // The next message, or "" when none came.
  std::string Next() {
    char sz[256];
    const ssize_t n = recv(m_nFd, sz, sizeof sz, 0);
    return n > 0 ? std::string(sz, static_cast<size_t>(n)) : "";
  }

 private:
  fs::path m_path;
  int m_nFd = -1;
};

// How the daemon is started: the programs put before it.
struct Launch {
  const char* pszName;
  std::vector<std::string> vecBefore;
  bool bNoCapabilities;  // the daemon must hold none
};

// Test names and messages show the launch by its name.
void PrintTo(const Launch& launch, std::ostream* pOut) { *pOut << launch.pszName; }

// A field of /proc/PID/status ("CapEff"), "" when missing.
std::string StatusField(pid_t pid, const std::string& strField) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string strLine; std::getline(in, strLine);) {
    if (strLine.rfind(strField + ":", 0) == 0)
      return strLine.substr(strLine.find_first_not_of(" \t", strField.size() + 1));
  }
  return "";
}

class LinuxDcbServiceRun : public ::testing::TestWithParam<Launch> {};

TEST_P(LinuxDcbServiceRun, TellsSystemdItIsReadyOnceItsNameIsOwnedAndAnswersFromTheKernel) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  TempDir dir;
  PrivateBus bus(dir.Path());
  ASSERT_TRUE(bus.Start());
  NotifySocket notify(dir.Path() / "notify");
  ASSERT_TRUE(notify.IsOpen());
  setenv("NOTIFY_SOCKET", (dir.Path() / "notify").c_str(), 1);
  Child daemon;
  std::vector<std::string> vecArgs = GetParam().vecBefore;
  for (const std::string& str : {DaemonPath(), std::string("--address"), bus.Address()}) vecArgs.push_back(str);
  const bool bStarted = daemon.Spawn(vecArgs);
  unsetenv("NOTIFY_SOCKET");
  ASSERT_TRUE(bStarted);
  ASSERT_EQ(notify.Next(), "READY=1");
  if (GetParam().bNoCapabilities) {
    EXPECT_EQ(StatusField(daemon.Pid(), "CapEff"), "0000000000000000");
    EXPECT_EQ(StatusField(daemon.Pid(), "CapBnd"), "0000000000000000");
  }

  // Ready means callable: no wait between the notification and a call.
  std::unique_ptr<tov::platform::DcbBus> spBus;
  ASSERT_EQ(tov::platform::OpenDcbBus(spBus), 0);
  std::unique_ptr<DcbIoControl> spObject;
  ASSERT_EQ(spBus->CreateObject(kDcbIoControlProgId, spObject), 0);
  DcbConfigRecord config;
  config.bDcbEnabled = 1;
  EXPECT_EQ(spObject->GetDcbConfig("lo", config), 0);
  EXPECT_EQ(config.bDcbEnabled, 0);
  DcbPfcRecord pfc;
  EXPECT_EQ(spObject->GetPfcState("lo", pfc), 0);
  // The namespace has no eth0: an unknown adapter, not DCB switched off.
  EXPECT_LT(spObject->GetDcbConfig("eth0", config), 0);

  daemon.Signal(SIGTERM);
  EXPECT_EQ(notify.Next(), "STOPPING=1");
  EXPECT_EQ(daemon.Wait(10000), 0);
}

INSTANTIATE_TEST_SUITE_P(Launches, LinuxDcbServiceRun,
                         ::testing::Values(Launch{"AsRoot", {"/usr/bin/unshare", "-n"}, false},
                                           Launch{"WithoutAnyCapability",
                                                  {"/usr/bin/unshare", "-n", "/usr/bin/setpriv", "--inh-caps=-all",
                                                   "--ambient-caps=-all", "--bounding-set=-all", "--"},
                                                  true}),
                         [](const ::testing::TestParamInfo<Launch>& info) { return std::string(info.param.pszName); });

TEST(LinuxDcbService, VersionIsTheProjectsVersion) {
  int aPipe[2];
  ASSERT_EQ(pipe(aPipe), 0);
  Child child;
  ASSERT_TRUE(child.Spawn({DaemonPath(), "--version"}, aPipe[1]));
  close(aPipe[1]);
  std::string strOut;
  char sz[128];
  for (ssize_t n; (n = read(aPipe[0], sz, sizeof sz)) > 0;) strOut.append(sz, static_cast<size_t>(n));
  close(aPipe[0]);
  EXPECT_EQ(child.Wait(10000), 0);
  EXPECT_EQ(strOut, std::string("kavel-dcbd ") + FCOEAGENT_VERSION + "\n");
}

}  // namespace
}  // namespace dcbtest
