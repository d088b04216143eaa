// The Linux core agent, loaded as the agent loads it: adapters from a
// generated sysfs tree, and the cross-agent lock and the apply marker held
// by other processes (one of them killed while it holds).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "FcoeAgent/TovCoreAgentPvt.h"
#include "tests/linux/support/NpivHostTree.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using fcoetest::linux_tree::FcSysfsTree;

constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorNotOwner = 288;
constexpr std::uint32_t kErrorTimeout = 1460;

std::string BuildPath(const std::string& strRelative) {
  const char* psz = std::getenv("FCOEAGENT_BUILD_DIR");
  return std::string(psz != nullptr ? psz : ".") + "/" + strRelative;
}

// The library of the Linux edition, bound once for the whole program (it
// holds the lock descriptor, so the tests must not unload it in between).
CTovCoreAgentPvt* CoreAgent() {
  static CTovCoreAgentPvt* s_pCore = [] {
    void* hLibrary = dlopen(BuildPath("linux/coreagent/libCoreAgnt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (hLibrary == nullptr) return static_cast<CTovCoreAgentPvt*>(nullptr);
    auto pfnGet = reinterpret_cast<PFN_GetCoreAgentPvt>(dlsym(hLibrary, "GetCoreAgentPvt"));
    return pfnGet != nullptr ? pfnGet() : nullptr;
  }();
  return s_pCore;
}

std::vector<std::wstring> Names(const std::vector<CTovString>& vec) {
  std::vector<std::wstring> vecNames;
  for (const auto& str : vec) vecNames.push_back(str.Str());
  return vecNames;
}

// eth0: software FCoE on its VLAN eth0.1002 (the standard NPIV host);
// eth1: no FCoE; eth2: a driver with FCoE offload (an FC host on its PCI
// function); eth3: software FCoE on the device itself; veth0: no bus.
class LinuxCoreAgentAdapters : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(CoreAgent(), nullptr) << dlerror();
    fcoetest::linux_tree::BuildNpivHost(m_tree);
    m_tree.AddEthernet("eth1", "00:1b:21:aa:bb:cb", "0000:05:00.0");
    m_tree.AddEthernet("eth2", "00:0e:1e:10:20:30", "0000:06:00.0");
    m_tree.AddOffloadHost("0000:06:00.0", {0x2000000e1e102030ull, 0x1000000e1e102030ull, 0x010201});
    m_tree.AddEthernet("eth3", "00:1b:21:aa:bb:d0", "0000:07:00.0");
    m_tree.AddController("eth3", {0x2000001b21aabbd0ull, 0x1000001b21aabbd0ull, 0x010301},
                         fcoetest::linux_tree::FcfLayout{});
    m_tree.AddVirtualEthernet("veth0", "ca:ee:de:47:30:64");
    setenv("SYSFS_PATH", m_tree.Root().c_str(), 1);
  }
  void TearDown() override { unsetenv("SYSFS_PATH"); }

  std::vector<std::wstring> List() {
    std::vector<CTovString> vec;
    TOV_LOCK_INFO lockInfo{1, 0, 0};
    EXPECT_EQ(CoreAgent()->EnumerateAdapters(&vec, &lockInfo).ulErrCode, 0u);
    return Names(vec);
  }
  bool IsFcoe(const wchar_t* pszName) {
    CTovString strName(pszName);
    return CoreAgent()->IsFcoeAdapter(&strName);
  }

  testsupport::TempDir m_dir{"linux-coreagent"};
  FcSysfsTree m_tree{m_dir / "sys"};
};

TEST_F(LinuxCoreAgentAdapters, ListsThePhysicalEthernetDevicesAndTellsWhichCarryFcoe) {
  EXPECT_EQ(List(), (std::vector<std::wstring>{L"eth0", L"eth1", L"eth2", L"eth3"}));
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"eth0", true},
      {L"eth1", false},
      {L"eth2", true},
      {L"eth3", true},
      {L"eth0.1002", false},
      {L"veth0", false},
      {L"../class/net/eth0", false},
      {L"ETH0", false},
      {L"", false},
  };
  for (const auto& [pszName, bFcoe] : cases) {
    EXPECT_EQ(IsFcoe(pszName), bFcoe) << testing::PrintToString(std::wstring(pszName));
  }
}

TEST_F(LinuxCoreAgentAdapters, AdapterRecordNamesTheDeviceByItsInterfaceGuidAndPciFunction) {
  TOV_ADAPTER_INFO info;
  ASSERT_EQ(CoreAgent()->GetAdapterInfo(CTovString(L"eth0"), &info, false).ulErrCode, 0u);
  EXPECT_EQ(info.strDisplayName.Str(), L"eth0");
  EXPECT_EQ(info.strMacAddress.Str(), L"00:1B:21:AA:BB:CC");
  // What the vendor library takes as a device path and writes into its
  // properties record for the same device.
  EXPECT_EQ(info.strAdapterInstance.Str(), L"\\DEVICE\\{6E657464-6576-8000-8000-001B21AABBCC}");
  EXPECT_EQ(info.strPciLocation.Str(), L"0000:05:00.1");
  EXPECT_EQ(info.strDeviceId.Str(), L"8086:10fb");
  EXPECT_EQ(info.strManufacturer.Str(), L"8086");
  EXPECT_EQ(info.strServiceName.Str(), L"ixgbe");
  EXPECT_EQ(info.strStatus.Str(), L"up");
  EXPECT_TRUE(info.strDriverVersion.IsEmpty());  // the tree has no module folder
  EXPECT_EQ(info.vecCapabilities.size(), 0u);
}

// The device link names the bus device below the net device; the PCI
// function is walked up to from it, and a device on no PCI function has an
// unknown location, not that of its link's text.
TEST_F(LinuxCoreAgentAdapters, PciLocationIsThatOfThePciFunctionTheDeviceLinkLeadsTo) {
  fcoetest::linux_tree::NicLayout virtio;
  virtio.strVendor = "0x1af4";
  virtio.strDevice = "0x1000";
  virtio.strDriver = "virtio_net";
  virtio.bVirtio = true;
  m_tree.AddEthernet("eth4", "52:54:00:4b:00:04", "0000:00:08.0", virtio);
  // A NIC on a platform bus: a device link, but no PCI function above it.
  const fs::path platform = m_tree.Root() / "devices/platform/soc/eth5-mac";
  fs::create_directories(platform / "net/eth5");
  for (const auto& [pszName, pszValue] : {std::pair{"type", "1\n"},
                                          {"address", "02:00:00:00:00:05\n"},
                                          {"addr_assign_type", "0\n"},
                                          {"operstate", "up\n"}}) {
    m_tree.Set(platform / "net/eth5" / pszName, pszValue);
  }
  fs::create_symlink("../../../eth5-mac", platform / "net/eth5/device");
  fs::create_symlink("../../devices/platform/soc/eth5-mac/net/eth5", m_tree.Root() / "class/net/eth5");
  struct Case {
    const wchar_t* pszName;
    const wchar_t* pszPci;
    const wchar_t* pszDriver;
    const wchar_t* pszDeviceId;
  };
  const Case cases[] = {{L"eth4", L"0000:00:08.0", L"virtio_net", L"1af4:1000"}, {L"eth5", L"unknown", L"", L""}};
  for (const Case& c : cases) {
    TOV_ADAPTER_INFO info;
    ASSERT_EQ(CoreAgent()->GetAdapterInfo(CTovString(c.pszName), &info, false).ulErrCode, 0u);
    EXPECT_EQ(info.strPciLocation.Str(), c.pszPci);
    EXPECT_EQ(info.strServiceName.Str(), c.pszDriver);
    EXPECT_EQ(info.strDeviceId.Str(), c.pszDeviceId);
  }
}

TEST_F(LinuxCoreAgentAdapters, DeviceThatWentAwayIsNoLongerListedNorDescribed) {
  ASSERT_EQ(List().size(), 4u);
  m_tree.RemoveNetDevice("eth3");  // its FCoE controller goes with it
  EXPECT_EQ(List(), (std::vector<std::wstring>{L"eth0", L"eth1", L"eth2"}));
  EXPECT_FALSE(IsFcoe(L"eth3"));
  TOV_ADAPTER_INFO info;
  info.strDisplayName = L"untouched";
  EXPECT_EQ(CoreAgent()->GetAdapterInfo(CTovString(L"eth3"), &info, false).ulErrCode, kErrorFileNotFound);
  EXPECT_EQ(info.strDisplayName.Str(), L"untouched");
  // The controller's link in bus/fcoe dangles now, as it would for a moment
  // on a real machine: eth0's FCoE is still found.
  EXPECT_TRUE(IsFcoe(L"eth0"));
}

TEST_F(LinuxCoreAgentAdapters, UnreadableClassFolderIsAnErrorNotAnEmptyList) {
  setenv("SYSFS_PATH", (m_dir / "missing").c_str(), 1);
  std::vector<CTovString> vec;
  TOV_LOCK_INFO lockInfo{1, 0, 0};
  EXPECT_EQ(CoreAgent()->EnumerateAdapters(&vec, &lockInfo).ulErrCode, kErrorFileNotFound);
  EXPECT_TRUE(vec.empty());
}

// A process of the test's own: runs argv (in a process group of its own, so
// that what it started dies with it) with standard output to a pipe.
class Child {
 public:
  explicit Child(const std::vector<std::string>& vecArgs) {
    int aPipe[2];
    if (pipe(aPipe) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, aPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, aPipe[0]);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Default dispositions and no blocked signals, whatever this program
    // inherited: a background job of a shell starts with SIGINT ignored,
    // which its commands would inherit.
    sigset_t noSignals;
    sigset_t endingSignals;
    sigemptyset(&noSignals);
    sigemptyset(&endingSignals);
    for (const int nSignal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&endingSignals, nSignal);
    posix_spawnattr_setsigmask(&attr, &noSignals);
    posix_spawnattr_setsigdefault(&attr, &endingSignals);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv;
    for (const auto& str : vecArgs) argv.push_back(const_cast<char*>(str.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&m_pid, argv[0], &actions, &attr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(aPipe[1]);
    m_nOut = aPipe[0];
  }
  ~Child() {
    if (m_pid > 0) {
      kill(-m_pid, SIGKILL);
      Wait();
    }
    if (m_nOut >= 0) close(m_nOut);
  }
  // The first character the child writes (0 at end of file).
  char ReadChar() {
    char c = 0;
    return read(m_nOut, &c, 1) == 1 ? c : 0;
  }
  // As ReadChar, or -1 when nothing came within nLimitMs (a bound that keeps
  // a failing case from hanging, not a measure).
  int ReadCharWithin(int nLimitMs) {
    pollfd pfd{m_nOut, POLLIN, 0};
    return poll(&pfd, 1, nLimitMs) == 1 ? ReadChar() : -1;
  }
  pid_t Pid() const { return m_pid; }
  // Kills the whole group; the child's exit status.
  int KillGroup() {
    kill(-m_pid, SIGKILL);
    return Wait();
  }
  // Waits for the child's exit, then kills what it left in its group (a
  // shell's background job that missed the signal meant for it).
  int Wait() {
    int nStatus = 0;
    const pid_t pid = m_pid;
    m_pid = -1;
    if (pid <= 0 || waitpid(pid, &nStatus, 0) != pid) return -1;
    kill(-pid, SIGKILL);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
  }

 private:
  pid_t m_pid = -1;
  int m_nOut = -1;
};

// The run folder sits in a folder that every user may enter, so that an
// unprivileged process meets the files' own modes and not the folder's.
class LinuxCoreAgentLock : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(CoreAgent(), nullptr) << dlerror();
    setenv("KAVEL_COREAGENT_RUN_DIR", m_strRun.c_str(), 1);
    setenv("KAVEL_COREAGENT_LOCK_TIMEOUT_MS", "100", 1);
    setenv("KAVEL_COREAGENT_APPLY_TIMEOUT_MS", "100", 1);
  }
  void TearDown() override {
    for (const char* psz :
         {"KAVEL_COREAGENT_RUN_DIR", "KAVEL_COREAGENT_LOCK_TIMEOUT_MS", "KAVEL_COREAGENT_APPLY_TIMEOUT_MS"}) {
      unsetenv(psz);
    }
  }

  TOV_RESULT StartLock(std::uint32_t dwOwner, bool& bLocked) {
    TOV_LOCK_INFO lockInfo{dwOwner, 0, 0};
    bLocked = false;
    return CoreAgent()->StartLock(&lockInfo, &bLocked);
  }
  std::uint32_t DoneLock(std::uint32_t dwOwner) {
    TOV_LOCK_INFO lockInfo{dwOwner, 1, 2};
    return CoreAgent()->DoneLock(&lockInfo).ulErrCode;
  }
  std::uint32_t WaitForApplyDone() {
    TOV_LOCK_INFO lockInfo{1, 0, 0};
    return CoreAgent()->WaitForApplyDone(&lockInfo).ulErrCode;
  }
  // kavel-apply around a command that says it runs and then waits.
  std::vector<std::string> HeldApply() const {
    return {BuildPath("linux/coreagent/kavel-apply"), "sh", "-c", "echo r; exec sleep 600"};
  }

  testsupport::TempDir m_dir{"linux-corelock", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec};
  const std::string m_strRun = (m_dir / "run").string();
};

TEST_F(LinuxCoreAgentLock, LockHeldByAnotherProcessTimesOutUntilThatProcessIsKilled) {
  int aPipe[2];
  ASSERT_EQ(pipe(aPipe), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool bLocked = false;
    TOV_LOCK_INFO lockInfo{42, 0, 0};
    const char c = (CoreAgent()->StartLock(&lockInfo, &bLocked).ulErrCode == 0 && bLocked) ? 'L' : 'F';
    (void)!write(aPipe[1], &c, 1);
    pause();
    _exit(0);
  }
  close(aPipe[1]);
  char c = 0;
  ASSERT_EQ(read(aPipe[0], &c, 1), 1);
  close(aPipe[0]);
  ASSERT_EQ(c, 'L');

  bool bLocked = true;
  EXPECT_EQ(StartLock(7, bLocked).ulErrCode, kErrorTimeout);
  EXPECT_FALSE(bLocked);
  kill(pid, SIGKILL);
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  // The kernel dropped the dead holder's lock.
  EXPECT_EQ(StartLock(7, bLocked).ulErrCode, 0u);
  EXPECT_TRUE(bLocked);
  EXPECT_EQ(DoneLock(7), 0u);
}

TEST_F(LinuxCoreAgentLock, OnlyTheOwnerGivesTheLockBackAndOnlyOnce) {
  bool bLocked = false;
  ASSERT_EQ(StartLock(7, bLocked).ulErrCode, 0u);
  EXPECT_EQ(DoneLock(8), kErrorNotOwner);
  // Still held: another process cannot take it.
  Child other({BuildPath("linux/coreagent/kavel-apply"), "true"});
  EXPECT_EQ(other.Wait(), 0);  // the apply marker is a file of its own
  EXPECT_EQ(StartLock(9, bLocked).ulErrCode, kErrorTimeout);
  EXPECT_EQ(DoneLock(7), 0u);  // the other fields of the request do not count
  EXPECT_EQ(DoneLock(7), kErrorNotOwner);
  EXPECT_EQ(StartLock(9, bLocked).ulErrCode, 0u);
  EXPECT_EQ(DoneLock(9), 0u);
}

// Threads of one process take the lock as processes do: one at a time, each
// giving it back under its own owner while the others wait.
TEST_F(LinuxCoreAgentLock, ThreadsOfOneProcessHoldTheLockOneAtATime) {
  setenv("KAVEL_COREAGENT_LOCK_TIMEOUT_MS", "60000", 1);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  std::atomic<int> nInside{0};
  std::atomic<int> nOverlaps{0};
  std::atomic<int> nFailures{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back([&, n] {
      const auto dwOwner = static_cast<std::uint32_t>(100 + n);
      for (int nRound = 0; nRound < kRounds; ++nRound) {
        bool bLocked = false;
        TOV_LOCK_INFO lockInfo{dwOwner, 0, 0};
        if (CoreAgent()->StartLock(&lockInfo, &bLocked).ulErrCode != 0 || !bLocked) {
          ++nFailures;
          continue;
        }
        if (nInside.fetch_add(1) != 0) ++nOverlaps;
        std::this_thread::yield();
        nInside.fetch_sub(1);
        if (CoreAgent()->DoneLock(&lockInfo).ulErrCode != 0) ++nFailures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(nOverlaps.load(), 0);
  EXPECT_EQ(nFailures.load(), 0);
}

TEST_F(LinuxCoreAgentLock, ApplyMarkerHoldsTheWaitUntilItsHolderIsKilled) {
  EXPECT_EQ(WaitForApplyDone(), 0u);  // no apply has ever run
  Child apply(HeldApply());
  ASSERT_EQ(apply.ReadChar(), 'r');
  EXPECT_EQ(WaitForApplyDone(), kErrorTimeout);
  setenv("KAVEL_COREAGENT_APPLY_TIMEOUT_MS", "60000", 1);
  auto waiting = std::async(std::launch::async, [this] { return WaitForApplyDone(); });
  EXPECT_EQ(apply.KillGroup(), 128 + SIGKILL);
  EXPECT_EQ(waiting.get(), 0u);
}

TEST_F(LinuxCoreAgentLock, ApplyPassesTheCommandsExitStatusOn) {
  Child ok({BuildPath("linux/coreagent/kavel-apply"), "sh", "-c", "exit 3"});
  EXPECT_EQ(ok.Wait(), 3);
  Child missing({BuildPath("linux/coreagent/kavel-apply"), "/nonexistent/command"});
  EXPECT_EQ(missing.Wait(), 127);
  // Asked for help, it runs nothing: the usage comes on standard output.
  Child help({BuildPath("linux/coreagent/kavel-apply"), "--help"});
  EXPECT_EQ(help.ReadChar(), 'u');
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_EQ(WaitForApplyDone(), 0u);
}

// A signal sent to kavel-apply alone reaches the command, and the marker
// stays held until the command has ended: here a command that traps the
// signal, says so, and ends only when the test lets it.
TEST_F(LinuxCoreAgentLock, ApplyPassesEndingSignalsOnAndHoldsTheMarkerUntilTheCommandEnds) {
  const std::string strFifo = (m_dir / "go").string();
  ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
  const char* pszCommand = "trap 'kill $!; printf t; read x < \"$0\"; exit 5' TERM INT HUP; sleep 600 & printf r; wait";
  for (const int nSignal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(nSignal));
    Child apply({BuildPath("linux/coreagent/kavel-apply"), "sh", "-c", pszCommand, strFifo});
    ASSERT_EQ(apply.ReadChar(), 'r');
    ASSERT_EQ(kill(apply.Pid(), nSignal), 0);
    ASSERT_EQ(apply.ReadCharWithin(30000), 't') << "the command did not get the signal";
    EXPECT_EQ(WaitForApplyDone(), kErrorTimeout) << "the marker went before the command ended";
    std::ofstream(strFifo) << "\n";
    EXPECT_EQ(apply.Wait(), 5);
    EXPECT_EQ(WaitForApplyDone(), 0u);
  }
}

// A command that does not trap the signal ends by it, and kavel-apply
// reports it so; nothing of the command is left running.
TEST_F(LinuxCoreAgentLock, ApplyEndsWithACommandEndedByAPassedSignal) {
  Child apply({BuildPath("linux/coreagent/kavel-apply"), "sh", "-c", "printf r; exec sleep 600"});
  ASSERT_EQ(apply.ReadChar(), 'r');
  ASSERT_EQ(kill(apply.Pid(), SIGTERM), 0);
  ASSERT_EQ(apply.ReadCharWithin(30000), 0) << "the command still holds its output";
  EXPECT_EQ(apply.Wait(), 128 + SIGTERM);
  EXPECT_EQ(WaitForApplyDone(), 0u);
}

// An unprivileged process can open neither file, so it can neither hold
// the agents' lock nor keep an apply from starting.
TEST_F(LinuxCoreAgentLock, UnprivilegedProcessCannotHoldTheLockOrTheMarker) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the other side as another user";
  bool bLocked = false;
  ASSERT_EQ(StartLock(7, bLocked).ulErrCode, 0u);  // creates the lock file
  ASSERT_EQ(DoneLock(7), 0u);
  Child first({BuildPath("linux/coreagent/kavel-apply"), "true"});  // and the marker
  ASSERT_EQ(first.Wait(), 0);
  Child nobody({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", BuildPath("linux/coreagent/kavel-apply"),
                "sh", "-c", "echo r; exec sleep 600"});
  EXPECT_EQ(nobody.ReadChar(), 0);  // refused before the command ran
  EXPECT_EQ(nobody.Wait(), 1);
  EXPECT_EQ(WaitForApplyDone(), 0u);
  struct stat st {};
  ASSERT_EQ(stat((m_strRun + "/lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LinuxCoreAgentLock, RunFolderOthersMayWriteIsRefused) {
  struct Case {
    const char* pszName;
    void (*pfnMake)(const std::string&);
  };
  const Case cases[] = {
      {"group may write", [](const std::string& s) { fs::create_directory(s), chmod(s.c_str(), 0775); }},
      {"anyone may write", [](const std::string& s) { fs::create_directory(s), chmod(s.c_str(), 01777); }},
      {"owned by another user",
       [](const std::string& s) { fs::create_directory(s), (void)!chown(s.c_str(), 65534, 65534); }},
      {"a plain file", [](const std::string& s) { std::ofstream(s) << "x"; }},
      {"a link to a good folder",
       [](const std::string& s) { fs::create_directory(s + ".real"), fs::create_directory_symlink(s + ".real", s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    if (std::string(c.pszName) == "owned by another user" && geteuid() != 0) continue;
    fs::remove_all(m_strRun);
    c.pfnMake(m_strRun);
    bool bLocked = true;
    EXPECT_EQ(StartLock(7, bLocked).ulErrCode, kErrorAccessDenied);
    EXPECT_FALSE(bLocked);
    EXPECT_EQ(WaitForApplyDone(), kErrorAccessDenied);
    Child apply({BuildPath("linux/coreagent/kavel-apply"), "true"});
    EXPECT_EQ(apply.Wait(), 1);
  }
}

}  // namespace
