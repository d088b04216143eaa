// Virtual-port changes: their rules, their persistence across processes, and
// the library variants that lack exports.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/kavelhapi/SimFixture.h"

namespace {

KAVEL_VPORT_RECORD Record(const char* pszWwpn) {
  KAVEL_VPORT_RECORD r{};
  r.wwnPort = Wwn(pszWwpn);
  return r;
}

std::vector<std::string> PortWwpns(HBA_HANDLE h) {
  auto buf = MakeList<KAVEL_PORT_LIST, KAVEL_PORT_ENTRY>(16);
  auto* pList = reinterpret_cast<KAVEL_PORT_LIST*>(buf.data());
  EXPECT_EQ(Api().PortList(h, pList), HBA_STATUS_OK);
  std::vector<std::string> wwpns;
  const KAVEL_PORT_ENTRY* pEntries = pList->Entries;
  for (HBA_UINT32 i = 0; i < pList->dwNumberOfEntries; ++i) wwpns.push_back(WwnText(pEntries[i].wwn2));
  return wwpns;
}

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
  if (pid == 0) _exit(fn());
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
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
  ASSERT_EQ(nChild, 0);
  const auto wwpns = PortWwpns(h);
  ASSERT_EQ(wwpns.size(), 4u);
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
  EXPECT_EQ(PortWwpns(h).back(), "20:0A:00:1B:21:00:00:01");
  struct stat before {};
  ASSERT_EQ(stat(m_state.c_str(), &before), 0);
  ASSERT_EQ(Replace("20:0A:00:1B:21:00:00:01", "20:0B:00:1B:21:00:00:01"), 0);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, m_state.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(stat(m_state.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(PortWwpns(h).back(), "20:0B:00:1B:21:00:00:01");
  EXPECT_EQ(PortWwpns(h).size(), 4u);
}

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
    void* pLib = dlopen(SimLibraryPath(c.pszVariant).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pLib, nullptr) << dlerror();
    EXPECT_EQ(dlsym(pLib, c.pszMissing), nullptr) << c.pszVariant;
    EXPECT_NE(dlsym(pLib, c.pszPresent), nullptr) << c.pszVariant;
    dlclose(pLib);
  }
}
