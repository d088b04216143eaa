// The machine-wide named mutex, driven across real threads and processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/NamedMutex.h"

namespace {

using tov::platform::MutexWait;
using tov::platform::NamedMutexLock;
using tov::platform::NamedMutexObjectName;
using tov::platform::OpenNamedMutex;

// Every test gets mutexes of its own: the namespace keeps this process away
// from the machine's real "Global\..." objects, and each test names its own.
class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strNs = "nmtest-" + std::to_string(getpid());
    setenv("TOV_MUTEX_NAMESPACE", m_strNs.c_str(), 1);
    const auto* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    m_strName = L"Global\\";
    for (const char* p = pInfo->name(); *p != '\0'; ++p) {
      m_strName += static_cast<wchar_t>(*p);
    }
  }
  void TearDown() override {
    unlink(NamedMutexObjectName(m_strName).c_str());
    unsetenv("TOV_MUTEX_NAMESPACE");
  }

  // Result of a wait by a thread other than the caller.
  MutexWait WaitOnOtherThread(std::uint32_t dwTimeoutMs) {
    MutexWait eResult = MutexWait::Failed;
    std::thread worker([&] {
      auto spMutex = OpenNamedMutex(m_strName);
      eResult = spMutex->Wait(dwTimeoutMs);
      if (eResult == MutexWait::Acquired || eResult == MutexWait::Abandoned) {
        spMutex->Release();
      }
    });
    worker.join();
    return eResult;
  }

  std::string m_strNs;
  std::wstring m_strName;
};

// A child process that takes the mutex and then either releases it and exits
// when told to, or is killed while holding it.
class ChildHolder {
 public:
  explicit ChildHolder(const std::wstring& strName) {
    int aReady[2];
    int aGo[2];
    if (pipe(aReady) != 0 || pipe(aGo) != 0) {
      throw std::runtime_error("pipe");
    }
    m_pid = fork();
    if (m_pid == 0) {
      close(aReady[0]);
      close(aGo[1]);
      auto spMutex = OpenNamedMutex(strName);
      char c = (spMutex && spMutex->Wait(5000) == MutexWait::Acquired) ? 'y' : 'n';
      (void)!write(aReady[1], &c, 1);
      (void)!read(aGo[0], &c, 1);  // returns when the parent writes or dies
      spMutex->Release();
      _exit(0);
    }
    close(aReady[1]);
    close(aGo[0]);
    m_fdGo = aGo[1];
    char c = 'n';
    m_bHolding = read(aReady[0], &c, 1) == 1 && c == 'y';
    close(aReady[0]);
  }
  ~ChildHolder() {
    if (m_pid > 0) {
      ReleaseAndExit();
    }
  }
  bool Holding() const { return m_bHolding; }
  void ReleaseAndExit() {
    char c = 'g';
    (void)!write(m_fdGo, &c, 1);
    Reap();
  }
  void Kill() {
    kill(m_pid, SIGKILL);
    Reap();
  }

 private:
  void Reap() {
    close(m_fdGo);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  pid_t m_pid = -1;
  int m_fdGo = -1;
  bool m_bHolding = false;
};

// Where the effective user's mutex files are: a folder only that user may write.
std::string UserFolder() {
  const uid_t uid = geteuid();
  if (uid == 0) return "/run/fcoeagent";
  struct stat st {};
  const std::string strRuntime = "/run/user/" + std::to_string(uid);
  if (stat(strRuntime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) return strRuntime + "/fcoeagent";
  return "/tmp/fcoeagent-" + std::to_string(uid);
}

TEST(NamedMutexNameTest, MapsNamesToValidObjectNames) {
  unsetenv("TOV_MUTEX_NAMESPACE");
  const std::wstring strTooLong(300, L'm');
  const wchar_t szSurrogate[] = {L'm', static_cast<wchar_t>(0xD800), 0};
  const wchar_t szBeyondUnicode[] = {L'm', static_cast<wchar_t>(0x110000), 0};
  struct Case {
    const wchar_t* pszName;
    const char* pszObject;
  };
  const Case aCases[] = {
      {L"Global\\CHBAAPINTMUT", "tovmtx.Global.CHBAAPINTMUT"},
      {L"a/b.c", "tovmtx.a%2Fb%2Ec"},  // no '/', '.' kept apart from '\'
      {L"x\u00e9", "tovmtx.x%C3%A9"},  // UTF-8 bytes of a non-ASCII name
      {L"", ""},                       // no name, no object
      {strTooLong.c_str(), ""},        // longer than a file name may be
      {szSurrogate, ""},               // not Unicode text: no UTF-8 bytes to write
      {szBeyondUnicode, ""},
  };
  for (const Case& c : aCases) {
    const std::string strFile = c.pszObject;
    EXPECT_EQ(NamedMutexObjectName(c.pszName), strFile.empty() ? "" : UserFolder() + "/" + strFile)
        << "name #" << (&c - aCases);
  }
  setenv("TOV_MUTEX_NAMESPACE", "ns 1", 1);
  EXPECT_EQ(NamedMutexObjectName(L"Global\\M"), UserFolder() + "/tovmtx.ns%201@Global.M");
  unsetenv("TOV_MUTEX_NAMESPACE");
  EXPECT_EQ(OpenNamedMutex(L""), nullptr);
  EXPECT_EQ(OpenNamedMutex(szSurrogate), nullptr);
}

// Output of a shell command line.
std::string Output(const std::string& strCommand) {
  std::string strOut;
  FILE* pPipe = popen(strCommand.c_str(), "r");
  if (pPipe == nullptr) return "popen failed";
  char sz[256];
  while (fgets(sz, sizeof sz, pPipe) != nullptr) strOut += sz;
  pclose(pPipe);
  return strOut;
}

// The folder each user's mutexes live in, and what is refused there: the
// probe runs as root or as user 65534 in a mount namespace of its own, with
// empty /run and /tmp that the case fills first, so the machine's folders
// are never touched.
TEST(NamedMutexFolderTest, ChosenForEachUserAndRefusedWhenNotTheUsersOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for mount namespaces and the other user";
  struct Case {
    const char* pszWhat;
    bool bAsNobody;
    const char* pszSetup;  // shell commands run as root before the probe
    const char* pszSaid;   // the probe's three lines
  };
  const Case aCases[] = {
      {"root", false, "true", "/run/fcoeagent\nopened\n-\n"},
      {"root, the folder a symbolic link to a private folder", false,
       "mkdir -m 0700 /run/elsewhere && ln -s /run/elsewhere /run/fcoeagent",
       "/run/fcoeagent\nrefused\nthe mutex folder /run/fcoeagent is a symbolic link\n"},
      {"another user with a runtime folder", true,
       "mkdir -p -m 0700 /run/user/65534 && chown 65534:65534 /run/user/65534",
       "/run/user/65534/fcoeagent\nopened\n-\n"},
      {"another user without one", true, "true", "/tmp/fcoeagent-65534\nopened\n-\n"},
      {"another user whose runtime folder is not that user's", true, "mkdir -p -m 0755 /run/user/65534",
       "/tmp/fcoeagent-65534\nopened\n-\n"},
      {"another user whose folder in /tmp a third user made first", true,
       "setpriv --reuid=65533 --regid=65533 --clear-groups mkdir -m 0755 /tmp/fcoeagent-65534",
       "/tmp/fcoeagent-65534\nrefused\n"
       "the mutex folder /tmp/fcoeagent-65534 belongs to user 65533, not to user 65534 (nobody)\n"},
  };
  const std::string strProbe = std::string(std::getenv("FCOEAGENT_BUILD_DIR")) + "/tests/namedmutex/mutex_probe";
  for (const Case& c : aCases) {
    const std::string strAs = c.bAsNobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // The probe is copied into the new /run before /tmp is covered: the
    // build folder itself may lie below /tmp.
    const std::string strScript = "mount -t tmpfs tmpfs /run && mkdir -m 0755 /run/probe && cp " + strProbe +
                                  " /run/probe/ && mount -t tmpfs tmpfs /tmp && chmod 1777 /tmp && " +
                                  std::string(c.pszSetup) + " && " + strAs + "/run/probe/mutex_probe";
    EXPECT_EQ(Output("env -u TOV_MUTEX_NAMESPACE unshare -m sh -c '" + strScript + "' 2>&1"), c.pszSaid) << c.pszWhat;
  }
}

TEST_F(NamedMutexTest, OwnerMayReenterAndOthersWaitUntilLastRelease) {
  auto spFirst = OpenNamedMutex(m_strName);
  auto spSecond = OpenNamedMutex(m_strName);  // a second handle of the same thread
  ASSERT_TRUE(spFirst && spSecond);
  ASSERT_EQ(spFirst->Wait(1000), MutexWait::Acquired);
  ASSERT_EQ(spSecond->Wait(1000), MutexWait::Acquired);

  EXPECT_EQ(WaitOnOtherThread(50), MutexWait::TimedOut);
  EXPECT_TRUE(spSecond->Release());
  EXPECT_EQ(WaitOnOtherThread(50), MutexWait::TimedOut);  // still held once
  EXPECT_TRUE(spFirst->Release());
  EXPECT_EQ(WaitOnOtherThread(50), MutexWait::Acquired);
}

TEST_F(NamedMutexTest, TimedWaitLastsItsTimeout) {
  ChildHolder holder(m_strName);
  ASSERT_TRUE(holder.Holding());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenNamedMutex(m_strName)->Wait(300), MutexWait::TimedOut);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

TEST_F(NamedMutexTest, ExcludesOtherProcessesUntilReleased) {
  ChildHolder holder(m_strName);
  ASSERT_TRUE(holder.Holding());
  auto spMutex = OpenNamedMutex(m_strName);
  EXPECT_EQ(spMutex->Wait(100), MutexWait::TimedOut);
  holder.ReleaseAndExit();
  EXPECT_EQ(spMutex->Wait(1000), MutexWait::Acquired);
  EXPECT_TRUE(spMutex->Release());
}

TEST_F(NamedMutexTest, HolderKilledLeavesAbandonedThenUsableMutex) {
  ChildHolder holder(m_strName);
  ASSERT_TRUE(holder.Holding());
  holder.Kill();

  auto spMutex = OpenNamedMutex(m_strName);
  ASSERT_EQ(spMutex->Wait(1000), MutexWait::Abandoned);
  EXPECT_EQ(WaitOnOtherThread(50), MutexWait::TimedOut);  // the abandoned wait owns it
  EXPECT_TRUE(spMutex->Release());
  EXPECT_EQ(spMutex->Wait(1000), MutexWait::Acquired);
  EXPECT_TRUE(spMutex->Release());
  EXPECT_EQ(WaitOnOtherThread(50), MutexWait::Acquired);
}

TEST_F(NamedMutexTest, ScopedLockReleasesOnEveryWayOut) {
  try {
    NamedMutexLock lock(m_strName, 1000);
    ASSERT_TRUE(lock.Owned());
    EXPECT_EQ(WaitOnOtherThread(50), MutexWait::TimedOut);
    throw std::runtime_error("leaves the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(WaitOnOtherThread(50), MutexWait::Acquired);

  {
    ChildHolder holder(m_strName);
    ASSERT_TRUE(holder.Holding());
    NamedMutexLock lock(m_strName, 100);
    EXPECT_FALSE(lock.Owned());
    EXPECT_EQ(lock.Result(), MutexWait::TimedOut);
  }

  {
    ChildHolder holder(m_strName);
    ASSERT_TRUE(holder.Holding());
    holder.Kill();
    NamedMutexLock lock(m_strName, 1000);
    EXPECT_FALSE(lock.Owned());  // abandoned is not a normal acquisition
    EXPECT_EQ(lock.Result(), MutexWait::Abandoned);
  }
  EXPECT_EQ(WaitOnOtherThread(50), MutexWait::Acquired);  // ...but it was released
}

TEST_F(NamedMutexTest, InitialisesObjectLeftHalfMadeByDeadCreator) {
  // A creator that died between creating the object and setting up the mutex
  // leaves a short object with no valid content.
  const std::string strObject = NamedMutexObjectName(m_strName);
  const int fd = open(strObject.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "junk", 4), 4);
  close(fd);

  auto spMutex = OpenNamedMutex(m_strName);
  ASSERT_NE(spMutex, nullptr);
  EXPECT_EQ(spMutex->Wait(1000), MutexWait::Acquired);
  EXPECT_EQ(WaitOnOtherThread(50), MutexWait::TimedOut);
  EXPECT_TRUE(spMutex->Release());
}

// An object that is not the user's own private file is never used: it could
// have been made, and could be held or overwritten, by someone else.
TEST_F(NamedMutexTest, RefusesAnObjectOthersCouldHaveMadeOrMayWrite) {
  const std::string strObject = NamedMutexObjectName(m_strName);
  ASSERT_NE(OpenNamedMutex(L"Global\\FolderMaker"), nullptr);  // makes the folder
  unlink(NamedMutexObjectName(L"Global\\FolderMaker").c_str());
  struct Case {
    const char* pszWhat;
    std::function<void()> fnMake;
  };
  auto MakeFile = [&](mode_t mode, uid_t uid) {
    return [&strObject, mode, uid] {
      const int fd = open(strObject.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(fchmod(fd, mode), 0);
      if (uid != geteuid()) {
        ASSERT_EQ(fchown(fd, uid, uid), 0);
      }
      close(fd);
    };
  };
  const Case aCases[] = {
      {"writable by others", MakeFile(0666, geteuid())},
      {"writable by the group", MakeFile(0620, geteuid())},
      {"a symbolic link", [&] { ASSERT_EQ(symlink("/dev/zero", strObject.c_str()), 0); }},
      {"a folder", [&] { ASSERT_EQ(mkdir(strObject.c_str(), 0700), 0); }},
      {"another user's file", MakeFile(0600, 65534)},
  };
  for (const Case& c : aCases) {
    if (std::string(c.pszWhat) == "another user's file" && geteuid() != 0) continue;  // only root can give it away
    c.fnMake();
    EXPECT_EQ(OpenNamedMutex(m_strName), nullptr) << c.pszWhat;
    if (unlink(strObject.c_str()) != 0) rmdir(strObject.c_str());
  }
  EXPECT_NE(OpenNamedMutex(m_strName), nullptr) << "a private file of the user's own is made and used";
}

TEST_F(NamedMutexTest, ThreadsTakeTurns) {
  int nCounter = 0;  // guarded by the named mutex only
  std::atomic<int> nFailures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        NamedMutexLock lock(m_strName, 10000);
        if (!lock.Owned()) {
          ++nFailures;
          continue;
        }
        nCounter = nCounter + 1;
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  EXPECT_EQ(nFailures.load(), 0);
  EXPECT_EQ(nCounter, 2000);
}

}  // namespace
