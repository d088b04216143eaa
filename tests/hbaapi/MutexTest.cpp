// The library mutex held, or left behind, by another process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/NamedMutex.h"
#include "tests/hbaapi/HbaApiTestSupport.h"

namespace hbaapitest {
namespace {

using Clock = std::chrono::steady_clock;

// A child process that takes the library mutex and keeps it until killed.
class MutexHolder {
 public:
  MutexHolder() {
    int aReady[2];
    EXPECT_EQ(pipe(aReady), 0);
    m_pid = fork();
    if (m_pid == 0) {
      close(aReady[0]);
      auto spMutex = tov::platform::OpenNamedMutex(L"Global\\CHBAAPINTMUT");
      const char c = (spMutex && spMutex->Wait(5000) == tov::platform::MutexWait::Acquired) ? 'y' : 'n';
      (void)!write(aReady[1], &c, 1);
      for (;;) pause();
    }
    close(aReady[1]);
    char c = 'n';
    m_bHolding = read(aReady[0], &c, 1) == 1 && c == 'y';
    close(aReady[0]);
  }
  ~MutexHolder() { Kill(); }
  bool Holding() const { return m_bHolding; }
  void Kill() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
  }

 private:
  pid_t m_pid = -1;
  bool m_bHolding = false;
};

TEST_F(HbaApiTest, MutexHeldElsewhereFailsGuardedCallsButNotReadsOrUnload) {
  const HBA_HANDLE h = Open();
  MutexHolder holder;
  ASSERT_TRUE(holder.Holding());

  auto start = Clock::now();
  EXPECT_EQ(m_spHba->GetPortsCount(h), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(10000));
  EXPECT_TRUE(Traced("CHBAAPIInt::GetVportCount failed to acquire Mutex"));
  EXPECT_EQ(Sim::Calls("KAVEL_GetFCPortList"), 0u);

  std::vector<std::uint64_t> vec(8, 0);
  reinterpret_cast<KAVEL_TARGET_LIST*>(vec.data())->dwNumberOfEntries = 1;
  bool bMore = false;
  DWORD dwCount = 0;
  start = Clock::now();
  m_spHba->GetTargetList(h, reinterpret_cast<KAVEL_TARGET_LIST*>(vec.data()), bMore, dwCount);
  EXPECT_EQ(dwCount, 2u);  // reads do not wait for the mutex
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));

  EXPECT_TRUE(m_spHba->DeInitHBAAPIMod());
  EXPECT_TRUE(Traced("CHBAAPIInt::DeInitHBAAPIMod Failed to acquire Mutex"));
  EXPECT_FALSE(m_spHba->IsLibraryLoaded());
  EXPECT_FALSE(Sim::Loaded());
}

// The first wait after the holder died finds the mutex abandoned, which does
// not count as acquired; it leaves the mutex usable for every later call.
TEST_F(HbaApiTest, HolderKilledFailsOneCallThenCallsGoThrough) {
  const HBA_HANDLE h = Open();
  MutexHolder holder;
  ASSERT_TRUE(holder.Holding());
  holder.Kill();

  const auto start = Clock::now();
  EXPECT_EQ(m_spHba->GetPortsCount(h), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_TRUE(Traced("CHBAAPIInt::GetVportCount failed to acquire Mutex"));

  EXPECT_EQ(m_spHba->GetPortsCount(h), 2);
  HBA_WWN wwpn = {};
  EXPECT_TRUE(m_spHba->GenerateVportWwpn(h, &wwpn));
}

}  // namespace
}  // namespace hbaapitest
