// Virtual-port changes: their rules, their persistence across processes, and
// the library variants that lack exports.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <random>

#include "tests/kavelhapi/SimFixture.h"

namespace {

// Fills in just the port WWN and leaves the other fields zero, which is enough for the create and
// remove calls of these tests.
KAVEL_VPORT_RECORD Record(const char* pszWwpn) {
  KAVEL_VPORT_RECORD r{};
  r.wwnPort = Wwn(pszWwpn);
  return r;
}

// Returns the port names in the library's order, so callers can look for a new port at the back.
// Room for 16 entries is well above the four ports these tests reach, so one pass is enough. In a
// child process a failed expectation does not reach the parent's result; just the exit code does.
std::vector<std::string> PortWwpns(HBA_HANDLE h) {
  auto buf = MakeList<KAVEL_PORT_LIST, KAVEL_PORT_ENTRY>(16);
  auto* pList = reinterpret_cast<KAVEL_PORT_LIST*>(buf.data());
  EXPECT_EQ(Api().PortList(h, pList), HBA_STATUS_OK);
  std::vector<std::string> wwpns;
  const KAVEL_PORT_ENTRY* pEntries = pList->Entries;
  for (HBA_UINT32 i = 0; i < pList->dwNumberOfEntries; ++i) wwpns.push_back(WwnText(pEntries[i].wwn2));
  return wwpns;
}

// Capacity 1 is enough because the library reports the full count together with MORE_DATA. The
// status is therefore not checked.
HBA_UINT32 TargetCount(HBA_HANDLE h) {
  auto buf = MakeList<KAVEL_TARGET_LIST, KAVEL_TARGET_ENTRY>(1);
  auto* pList = reinterpret_cast<KAVEL_TARGET_LIST*>(buf.data());
  Api().TargetList(h, pList);
  return pList->dwNumberOfEntries;
}

// Runs fn in a child process (its own copy of the library's memory, so
// only the state file can carry its changes back) and returns its exit code.
template <typename F>
int InChildProcess(F&& fn) {
  const pid_t pid = fork();
  // _exit skips exit handlers and static destructors, which belong to the parent's test run. Just
  // the low 8 bits of the result survive as an exit code, so fn must return small values such as a
  // status or a port count.
  if (pid == 0) _exit(fn());
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  // A child ended by a signal gives -1, which no exit code can equal.
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

}  // namespace

TEST_F(SimTest, VportCreatedInAnotherProcessIsSeenHere) {
  const HBA_HANDLE h = Open();
  ASSERT_EQ(PortWwpns(h).size(), 3u);
  const int nChild = InChildProcess([] {
    const HBA_HANDLE hChild = Api().ControllerHandle("kavel-eth2");
    KAVEL_VPORT_RECORD r = Record("20:0A:00:1B:21:00:00:01");
    return static_cast<int>(Api().CreateVport(hChild, &r));
  });
  // The child's exit code is the status of the create call, so 0 means that the port was created.
  ASSERT_EQ(nChild, 0);
  const auto wwpns = PortWwpns(h);
  ASSERT_EQ(wwpns.size(), 4u);
  // Created ports follow those of the topology in the list, so the new one is the fourth and last.
  EXPECT_EQ(wwpns.back(), "20:0A:00:1B:21:00:00:01");

  // Removing it in this process is seen by a fresh process.
  KAVEL_VPORT_RECORD r = Record("20:0A:00:1B:21:00:00:01");
  ASSERT_EQ(Api().RemoveVport(h, &r), HBA_STATUS_OK);
  EXPECT_EQ(InChildProcess([] { return static_cast<int>(PortWwpns(Api().ControllerHandle("kavel-eth2")).size()); }), 3);
}

// KAVELHAPI_STATE_CHECK=off (benchmarks) leaves out the stat of the state
// file on each call: this process's own changes still show at once, another
// process's only after a reload.
TEST_F(SimTest, WithTheStateCheckOffOnlyOwnChangesShowBeforeAReload) {
  setenv("KAVELHAPI_STATE_CHECK", "off", 1);
  struct Restore {
    ~Restore() { unsetenv("KAVELHAPI_STATE_CHECK"); }
  } restore;
  UseTopology(BaseTopology());
  HBA_HANDLE h = Open();
  ASSERT_EQ(PortWwpns(h).size(), 3u);
  KAVEL_VPORT_RECORD r = Record("20:0A:00:1B:21:00:00:01");
  ASSERT_EQ(Api().CreateVport(h, &r), HBA_STATUS_OK);
  EXPECT_EQ(PortWwpns(h).size(), 4u);
  ASSERT_EQ(InChildProcess([] {
              KAVEL_VPORT_RECORD rChild = Record("20:0A:00:1B:21:00:00:01");
              return static_cast<int>(Api().RemoveVport(Api().ControllerHandle("kavel-eth2"), &rChild));
            }),
            0);
  EXPECT_EQ(PortWwpns(h).size(), 4u) << "another process's change is not looked for";
  ASSERT_EQ(Api().Reload(), 0u);
  h = Open();
  EXPECT_EQ(PortWwpns(h).size(), 3u);
}

// The library keeps its view until the state file's identity, size or times
// change. A change that keeps the size and comes within one step of the file
// clock may keep the times too: the view must still follow the file.
TEST_F(SimTest, StateFileRewrittenWithTheSameSizeAndTimesIsSeen) {
  const HBA_HANDLE h = Open();
  // Removes the old port and creates the new one within one child. Both names have the same
  // length, so the state file can return to its former size. The result is 0 on success and
  // otherwise 1 or the status of the create call.
  const auto Replace = [](const char* pszOld, const char* pszNew) {
    return InChildProcess([pszOld, pszNew] {
      const HBA_HANDLE hChild = Api().ControllerHandle("kavel-eth2");
      KAVEL_VPORT_RECORD r = Record(pszOld);
      if (pszOld[0] != '\0' && Api().RemoveVport(hChild, &r) != HBA_STATUS_OK) return 1;
      r = Record(pszNew);
      return static_cast<int>(Api().CreateVport(hChild, &r));
    });
  };
  ASSERT_EQ(Replace("", "20:0A:00:1B:21:00:00:01"), 0);
  // This read also makes the parent form a view of the file's current content; without it there
  // would be no earlier view that could wrongly survive the next change.
  EXPECT_EQ(PortWwpns(h).back(), "20:0A:00:1B:21:00:00:01");
  struct stat before {};
  ASSERT_EQ(stat(m_state.c_str(), &before), 0);
  ASSERT_EQ(Replace("20:0A:00:1B:21:00:00:01", "20:0B:00:1B:21:00:00:01"), 0);
  // Puts back the access and modification times. The change time cannot be set by this call, so it
  // still moves on.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, m_state.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(stat(m_state.c_str(), &after), 0);
  // Equal size is what the case depends on: a different size would reveal the change and the test
  // would prove nothing.
  ASSERT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(PortWwpns(h).back(), "20:0B:00:1B:21:00:00:01");
  // Still four ports: the new name has replaced the old one and was not added beside it.
  EXPECT_EQ(PortWwpns(h).size(), 4u);
}

// A writer killed at any moment leaves the changes as they were before or
// after the one it was making: never an empty or half-written state that
// would bring back every port the topology lists.
TEST_F(SimTest, StateSurvivesWritersKilledAtAnyMoment) {
  constexpr const char* kRemoved = "20:01:00:1B:21:00:00:01";
  constexpr const char* kToggled = "20:0A:00:1B:21:00:00:01";
  const HBA_HANDLE h = Open();
  KAVEL_VPORT_RECORD removed = Record(kRemoved);
  ASSERT_EQ(Api().RemoveVport(h, &removed), HBA_STATUS_OK);
  const std::vector<std::string> before = PortWwpns(h);
  std::vector<std::string> withToggled = before;
  withToggled.push_back(kToggled);
  std::mt19937 rng(24);  // a fixed seed: the same kill moments on every run
  std::uniform_int_distribution<long> delayUs(0, 4000);
  for (int nKill = 0; nKill < 50; ++nKill) {
    SCOPED_TRACE(nKill);
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(aPipe[0]);
      const HBA_HANDLE hChild = Api().ControllerHandle("kavel-eth2");
      for (;;) {
        KAVEL_VPORT_RECORD r = Record(kToggled);
        if (Api().CreateVport(hChild, &r) != HBA_STATUS_OK) _exit(1);
        r = Record(kToggled);
        if (Api().RemoveVport(hChild, &r) != HBA_STATUS_OK) _exit(2);
        (void)!write(aPipe[1], "x", 1);
      }
    }
    close(aPipe[1]);
    char c = 0;
    const bool bRound = read(aPipe[0], &c, 1) == 1;  // one whole round done
    close(aPipe[0]);
    usleep(static_cast<useconds_t>(delayUs(rng)));
    kill(pid, SIGKILL);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(bRound && WIFSIGNALED(nStatus)) << "the writer failed by itself: " << nStatus;
    const std::vector<std::string> after = PortWwpns(h);
    ASSERT_TRUE(after == before || after == withToggled) << testing::PrintToString(after);
    if (after == withToggled) {
      KAVEL_VPORT_RECORD r = Record(kToggled);
      ASSERT_EQ(Api().RemoveVport(h, &r), HBA_STATUS_OK);
    }
  }
}

// Writers of several processes at once: each works on a port of its own, so
// any change lost to another writer's replacement of the file shows as a
// create over the limit or a delete of a port that is not there.
TEST_F(SimTest, WritersOfSeveralProcessesLoseNoChange) {
  const HBA_HANDLE h = Open();
  for (const char* pszWwpn : {"20:01:00:1B:21:00:00:01", "20:02:00:1B:21:00:00:01"}) {
    KAVEL_VPORT_RECORD r = Record(pszWwpn);
    ASSERT_EQ(Api().RemoveVport(h, &r), HBA_STATUS_OK);  // room for three created ports
  }
  int aStart[2];
  ASSERT_EQ(pipe(aStart), 0);
  std::vector<pid_t> vecPids;
  for (const char* pszWwpn : {"20:0A:00:1B:21:00:00:01", "20:0B:00:1B:21:00:00:01", "20:0C:00:1B:21:00:00:01"}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(aStart[1]);
      char c = 0;
      while (read(aStart[0], &c, 1) > 0) {
      }
      const HBA_HANDLE hChild = Api().ControllerHandle("kavel-eth2");
      for (int nRound = 0; nRound < 30; ++nRound) {
        KAVEL_VPORT_RECORD r = Record(pszWwpn);
        if (Api().CreateVport(hChild, &r) != HBA_STATUS_OK) _exit(1);
        r = Record(pszWwpn);
        if (Api().RemoveVport(hChild, &r) != HBA_STATUS_OK) _exit(2);
      }
      _exit(0);
    }
    vecPids.push_back(pid);
  }
  close(aStart[0]);
  close(aStart[1]);  // all start at once
  for (const pid_t pid : vecPids) {
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "writer " << pid << ": " << nStatus;
  }
  EXPECT_EQ(PortWwpns(h), std::vector<std::string>{"20:00:00:1B:21:00:00:01"});
}

// The cases share one adapter and run in order, each building on the last. The adapter starts with
// two virtual ports, so the first valid create makes three and the next one hits the limit. The
// port removed near the end is the one whose second removal must fail. Moving a case changes the
// expected statuses.
TEST_F(SimTest, VportRulesGiveTheStatusesTheAgentReports) {
  const HBA_HANDLE h = Open();
  struct Case {
    const char* pszWhat;
    bool bCreate;
    const char* pszWwpn;
    HBA_STATUS status;
  } const kCases[] = {
      {"WWPN of a port", true, "20:01:00:1B:21:00:00:01", KAVEL_STATUS_VPORT_WWPN_IN_USE},
      {"WWPN of a target", true, "50:00:00:00:00:00:00:03", KAVEL_STATUS_VPORT_WWPN_IN_USE},
      {"zero WWPN", true, "00:00:00:00:00:00:00:00", HBA_STATUS_ERROR_ARG},
      {"third virtual port", true, "20:0B:00:1B:21:00:00:01", HBA_STATUS_OK},
      {"over the limit of 3", true, "20:0C:00:1B:21:00:00:01", KAVEL_STATUS_VPORT_LIMIT},
      {"physical port", false, "20:00:00:1B:21:00:00:01", HBA_STATUS_ERROR},
      {"unknown port", false, "20:0D:00:1B:21:00:00:01", HBA_STATUS_ERROR_ILLEGAL_WWN},
      {"adapter-defined virtual port", false, "20:01:00:1B:21:00:00:01", HBA_STATUS_OK},
      {"the same port again", false, "20:01:00:1B:21:00:00:01", HBA_STATUS_ERROR_ILLEGAL_WWN},
  };
  for (const Case& c : kCases) {
    KAVEL_VPORT_RECORD r = Record(c.pszWwpn);
    EXPECT_EQ(c.bCreate ? Api().CreateVport(h, &r) : Api().RemoveVport(h, &r), c.status) << c.pszWhat;
  }
  // The removed port's target went with it.
  EXPECT_EQ(TargetCount(h), 4u);
}

// Generating a name does not create a port: the name must differ from those of the present ports,
// and once a port is created with it, the next call has to give another one.
TEST_F(SimTest, GeneratedWwpnIsFreeUntilUsed) {
  const HBA_HANDLE h = Open();
  HBA_WWN wwn{};
  ASSERT_EQ(Api().GenerateWwn(h, &wwn), HBA_STATUS_OK);
  const std::string strFirst = WwnText(wwn);
  for (const std::string& strUsed : PortWwpns(h)) EXPECT_NE(strFirst, strUsed);
  KAVEL_VPORT_RECORD r{};
  r.wwnPort = wwn;
  ASSERT_EQ(Api().CreateVport(h, &r), HBA_STATUS_OK);
  ASSERT_EQ(Api().GenerateWwn(h, &wwn), HBA_STATUS_OK);
  EXPECT_NE(WwnText(wwn), strFirst);
}

// Each variant is checked for one function it lacks and one it keeps. The second check shows that
// the null result comes from the omitted export and not from a library without the expected
// functions.
TEST_F(SimTest, VariantLibrariesLackTheirOmittedExports) {
  struct Case {
    const char* pszVariant;
    const char* pszMissing;
    const char* pszPresent;
  } const kCases[] = {
      {"noinit", "KAVEL_InitializeLibrary", "KAVEL_GetFCoEControllerInfo"},
      {"sniaonly", "KAVEL_GetTargetList", "HBA_RegisterLibraryV2"},
  };
  for (const Case& c : kCases) {
    // RTLD_NOW resolves the library's function references while loading, so an unresolved one
    // fails here and not at a later call. RTLD_LOCAL keeps its symbols from being used to resolve
    // those of libraries loaded afterwards.
    void* pLib = dlopen(SimLibraryPath(c.pszVariant).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pLib, nullptr) << dlerror();
    EXPECT_EQ(dlsym(pLib, c.pszMissing), nullptr) << c.pszVariant;
    EXPECT_NE(dlsym(pLib, c.pszPresent), nullptr) << c.pszVariant;
    dlclose(pLib);
  }
}
