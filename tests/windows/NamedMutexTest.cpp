// The named mutex on Windows kernel mutexes, across real processes: a
// helper process (ChildProcess.h) holds the mutex, lets go of it or is
// killed while holding it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/NamedMutex.h"
#include "tests/windows/ChildProcess.h"

namespace {

using tov::platform::MutexWait;
using tov::platform::NamedMutexLock;
using tov::platform::OpenNamedMutex;

// Args: mutex name, event set once held, event that lets it go.
int HoldMutex(const std::vector<std::wstring>& vecArgs) {
  // Exit codes 2 to 6 tell which step failed, so a parent that expects 0 shows in its failure text
  // how far the helper got.
  if (vecArgs.size() != 3) return 2;
  auto spMutex = OpenNamedMutex(vecArgs[0]);
  if (!spMutex || spMutex->Wait(0) != MutexWait::Acquired) return 3;
  // Set only once the mutex is owned: the parent takes this event as proof that its own wait will
  // meet a held mutex.
  if (!wintest::NamedEvent::Set(vecArgs[1])) return 4;
  HANDLE hRelease = OpenEventW(SYNCHRONIZE, FALSE, vecArgs[2].c_str());
  if (hRelease == nullptr) return 5;
  // The bounded wait ends the helper by itself if the parent dies without setting the event.
  const bool bLetGo = WaitForSingleObject(hRelease, wintest::kChildWaitMs) == WAIT_OBJECT_0;
  CloseHandle(hRelease);
  return bLetGo && spMutex->Release() ? 0 : 6;
}
// The initialiser runs before main, so the role is known when RunChildRole looks it up in the
// helper.
const bool kHoldRole = wintest::RegisterChildRole(L"hold", HoldMutex);

std::wstring TestMutexName(const wchar_t* pszTag) {
  return L"Global\\FcoeAgentTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + pszTag;
}

// A helper process that holds strName until Let() or its end.
class Holder {
 public:
  explicit Holder(const std::wstring& strName) : m_child(L"hold", {strName, m_held.Name(), m_letGo.Name()}) {}
  bool Holding() { return m_child.Started() && m_held.WaitMs(wintest::kChildWaitMs); }
  void LetGo() { wintest::NamedEvent::Set(m_letGo.Name()); }
  wintest::ChildProcess& Process() { return m_child; }

 private:
  // The events must be declared before m_child: its arguments use their names, and the helper
  // opens them by name as soon as it runs. Destruction goes the other way, ending the helper
  // before the events close.
  wintest::NamedEvent m_held{L"held"};
  wintest::NamedEvent m_letGo{L"letgo"};
  wintest::ChildProcess m_child;
};

TEST(WindowsNamedMutex, AnotherProcessHoldingItTimesTheWaitOutUntilItLetsGo) {
  const std::wstring strName = TestMutexName(L"timeout");
  Holder holder(strName);
  ASSERT_TRUE(holder.Holding());
  auto spMutex = OpenNamedMutex(strName);
  ASSERT_TRUE(spMutex);
  EXPECT_EQ(spMutex->Wait(50), MutexWait::TimedOut);
  EXPECT_FALSE(spMutex->Release()) << "not the owner";
  holder.LetGo();
  // Exit code 0 means the helper released the mutex itself, so the next wait gives Acquired and
  // not Abandoned.
  EXPECT_EQ(holder.Process().Wait(wintest::kChildWaitMs), 0u);
  EXPECT_EQ(spMutex->Wait(wintest::kChildWaitMs), MutexWait::Acquired);
  EXPECT_TRUE(spMutex->Release());
}

TEST(WindowsNamedMutex, AHolderKilledWhileHoldingLeavesItAbandonedOnceThenUsable) {
  const std::wstring strName = TestMutexName(L"abandoned");
  Holder holder(strName);
  ASSERT_TRUE(holder.Holding());
  // Opened first: the object would go with the holder's last handle.
  auto spMutex = OpenNamedMutex(strName);
  ASSERT_TRUE(spMutex);
  holder.Process().Kill();
  // Abandoned still hands over ownership, which is why the Release after it succeeds. That release
  // clears the state, and the following wait is an ordinary Acquired.
  EXPECT_EQ(spMutex->Wait(wintest::kChildWaitMs), MutexWait::Abandoned);
  EXPECT_TRUE(spMutex->Release());
  EXPECT_EQ(spMutex->Wait(0), MutexWait::Acquired);
  EXPECT_TRUE(spMutex->Release());
}

TEST(WindowsNamedMutex, TheOwnerWaitsAgainAndReleasesOncePerWait) {
  auto spMutex = OpenNamedMutex(TestMutexName(L"recursive"));
  ASSERT_TRUE(spMutex);
  ASSERT_EQ(spMutex->Wait(0), MutexWait::Acquired);
  ASSERT_EQ(spMutex->Wait(0), MutexWait::Acquired);
  bool bOtherThreadReleased = true;
  MutexWait eOtherWait = MutexWait::Acquired;
  // Ownership belongs to a thread, not to a process or handle. The second thread therefore can
  // neither release the mutex nor get it, although it opens the same name in the same process.
  std::thread([&] {
    auto spSame = OpenNamedMutex(TestMutexName(L"recursive"));
    bOtherThreadReleased = spSame && spSame->Release();
    eOtherWait = spSame ? spSame->Wait(0) : MutexWait::Failed;
  }).join();
  EXPECT_FALSE(bOtherThreadReleased);
  EXPECT_EQ(eOtherWait, MutexWait::TimedOut);
  // Two waits raised the ownership count to 2, so two releases bring it to 0 and the third is
  // refused.
  EXPECT_TRUE(spMutex->Release());
  EXPECT_TRUE(spMutex->Release());
  EXPECT_FALSE(spMutex->Release()) << "one release per wait";
}

// The agent's own mutex, by its own name, held by another process.
TEST(WindowsNamedMutex, TheAgentsLockOnItsListMutexTimesOutWhileAnotherProcessHoldsIt) {
  const std::wstring strName = L"Global\\CHBAAPINTMUT";
  {
    Holder holder(strName);
    ASSERT_TRUE(holder.Holding());
    NamedMutexLock lock(strName, 50);
    EXPECT_EQ(lock.Result(), MutexWait::TimedOut);
    EXPECT_FALSE(lock.Owned());
    holder.LetGo();
    EXPECT_EQ(holder.Process().Wait(wintest::kChildWaitMs), 0u);
  }
  // The holder has exited and the first lock object is gone with its scope, so this wait has no
  // competitor from the test.
  NamedMutexLock lock(strName, wintest::kChildWaitMs);
  EXPECT_TRUE(lock.Owned());
}

TEST(WindowsNamedMutex, AnEmptyNameOpensNothing) { EXPECT_FALSE(OpenNamedMutex(L"")); }

}  // namespace
