// The key store shared with other processes (regkey_peer, run through the
// shell as separate programs).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FcoeAgent/TovRegKey.h"
#include "tests/regkey/TempStore.h"

namespace {

// Checks that separate processes can edit one key store at the same time, and that a store file
// without write permission refuses changes. Each test first points TOV_REGISTRY at a file of its
// own through TempStore; the peers, started through the shell, inherit that variable and so work
// on the same file. Once they have exited, the test opens the store itself and checks what is in
// it. The peer program is looked up below the folder in FCOEAGENT_BUILD_DIR, which must be set.
std::string PeerProgram() { return std::string(std::getenv("FCOEAGENT_BUILD_DIR")) + "/tests/regkey/regkey_peer"; }

bool IsRoot() { return std::system("test \"$(id -u)\" -eq 0") == 0; }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Runs one peer per argument list at the same time; true when all succeed.
bool RunPeersAtOnce(const std::vector<std::string>& vecArgs) {
  // For two lists the script is: s=0, each peer started with & and its process id kept in p0 and
  // p1, then wait $p0 || s=1; wait $p1 || s=1; exit $s. Each id is waited for by itself, as a bare
  // wait would drop the peers' exit codes.
  std::string strCommand = "s=0";
  for (size_t i = 0; i < vecArgs.size(); ++i) {
    strCommand += "; '" + PeerProgram() + "' " + vecArgs[i] + " & p" + std::to_string(i) + "=$!";
  }
  for (size_t i = 0; i < vecArgs.size(); ++i) strCommand += "; wait $p" + std::to_string(i) + " || s=1";
  strCommand += "; exit $s";
  return std::system(strCommand.c_str()) == 0;
}

// Expects the list to hold exactly setExpected; says how many texts were
// lost and how many are extra (a doubled text counts as extra).
void ExpectListHolds(const std::multiset<std::wstring>& setExpected) {
  CTovRegKey key;
  std::vector<CTovString> vecTexts;
  EXPECT_TRUE(key.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared", false));
  EXPECT_TRUE(key.GetValue(L"List", vecTexts));
  std::multiset<std::wstring> setTexts;
  for (const CTovString& strText : vecTexts) setTexts.insert(strText.Str());
  std::vector<std::wstring> vecLost, vecExtra;
  // set_difference counts repeats and needs sorted input, which a multiset gives. With A3 expected
  // once and found twice, vecExtra gets one A3 and vecLost stays empty.
  std::set_difference(setExpected.begin(), setExpected.end(), setTexts.begin(), setTexts.end(),
                      std::back_inserter(vecLost));
  std::set_difference(setTexts.begin(), setTexts.end(), setExpected.begin(), setExpected.end(),
                      std::back_inserter(vecExtra));
  EXPECT_TRUE(vecLost.empty() && vecExtra.empty())
      << vecLost.size() << " of " << setExpected.size() << " lost, " << vecExtra.size() << " extra";
}

// Builds the same texts as the peer does from prefix and index: "AB" with a count of 2 gives A0,
// A1, B0, B1.
std::multiset<std::wstring> Texts(const std::string& strPrefixes, int nCount) {
  std::multiset<std::wstring> setTexts;
  for (char cPrefix : strPrefixes) {
    for (int i = 0; i < nCount; ++i) setTexts.insert(std::wstring(1, cPrefix) + std::to_wstring(i));
  }
  return setTexts;
}

// Each edit of a multi-string is one read-modify-write of the whole list:
// edits of other processes in between must not be lost, nor doubled.
TEST(RegKeyProcessTest, MultiStringEditsOfSeveralProcessesAllTakeEffect) {
  TempStore temp;
  {
    CTovRegKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared", true, false));
  }
  constexpr int kCount = 15;
  const std::string strCount = " " + std::to_string(kCount);
  ASSERT_TRUE(RunPeersAtOnce({"add A" + strCount, "add B" + strCount, "add C" + strCount, "add D" + strCount,
                              "add E" + strCount, "add F" + strCount}));
  ExpectListHolds(Texts("ABCDEF", kCount));

  // Removals now compete with additions: 90 texts, less the 45 of A, B and C, plus the 45 of G, H
  // and I. D, E and F must come through untouched.
  ASSERT_TRUE(RunPeersAtOnce({"remove A" + strCount, "add G" + strCount, "remove B" + strCount, "add H" + strCount,
                              "remove C" + strCount, "add I" + strCount}));
  ExpectListHolds(Texts("DEFGHI", kCount));
}

// Every value and key that the writers of "write" peers made with the given
// prefixes is there.
void ExpectWritesKept(const std::string& strPrefixes, int nCount) {
  CTovRegKey shared;
  ASSERT_TRUE(shared.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared\\Common", false));
  for (char cPrefix : strPrefixes) {
    const std::wstring strPrefix(1, cPrefix);
    CTovRegKey deep;
    ASSERT_TRUE(deep.Open(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Shared\\Deep\\" + strPrefix).c_str(), false));
    int nKeys = 0;
    CTovString strName;
    while (deep.EnumSubKey(strName)) ++nKeys;
    EXPECT_EQ(nKeys, nCount) << cPrefix;
    for (int i = 0; i < nCount; ++i) {
      DWORD dwValue = 0xFFFFFFFF;
      std::wstring strValue = strPrefix + std::to_wstring(i);
      ASSERT_TRUE(shared.GetValue(strValue.c_str(), dwValue)) << "lost " << cPrefix << i;
      EXPECT_EQ(dwValue, static_cast<DWORD>(i));
    }
  }
}

TEST(RegKeyProcessTest, TwoWritersAtOnceLoseNothing) {
  TempStore temp;
  constexpr int kCount = 150;
  const std::string strCount = " " + std::to_string(kCount);
  ASSERT_TRUE(RunPeersAtOnce({"write A" + strCount, "write B" + strCount}));
  ExpectWritesKept("AB", kCount);
}

// Busy loops on every processor, ended when the object goes (or by the
// time limit, should the test die first).
class CpuLoad {
 public:
  CpuLoad() {
    const unsigned nCount = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < nCount; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        alarm(300);
        volatile unsigned nSpin = 0;
        for (;;) nSpin = nSpin + 1;
      }
      if (pid > 0) m_vecPids.push_back(pid);
    }
  }
  ~CpuLoad() {
    for (pid_t pid : m_vecPids) kill(pid, SIGKILL);
    for (pid_t pid : m_vecPids) waitpid(pid, nullptr, 0);
  }
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;

 private:
  std::vector<pid_t> m_vecPids;
};

// Eight writers and two readers on a loaded machine: every write gets
// through (a peer stops at its first failure, printing the code) and is
// there afterwards. Writers that poll for the lock miss their turns here.
TEST(RegKeyProcessTest, EightWritersUnderLoadAllGetThrough) {
  TempStore temp;
  constexpr int kCount = 150;
  const std::string strCount = " " + std::to_string(kCount);
  std::vector<std::string> vecArgs{"read 400", "read 400"};
  for (char cPrefix : std::string("ABCDEFGH")) vecArgs.push_back(std::string("write ") + cPrefix + strCount);
  {
    const CpuLoad load;
    ASSERT_TRUE(RunPeersAtOnce(vecArgs));
  }
  ExpectWritesKept("ABCDEFGH", kCount);
}

TEST(RegKeyProcessTest, ReadOnlyStoreRefusesWritesAndKeepsItsData) {
  TempStore temp;
  {
    CTovRegKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\X", true, false));
    ASSERT_TRUE(key.SetValue(L"v", static_cast<DWORD>(7)));
  }
  std::filesystem::permissions(temp.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                std::filesystem::perms::others_read);
  // Root writes any file whatever its mode; the peer then runs as nobody,
  // for whom the mode holds.
  std::string strAs = IsRoot() ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  std::filesystem::path output = temp.Dir() / "peer.txt";
  std::string strCommand = strAs + "'" + PeerProgram() + "' try-write > '" + output.string() + "'";
  ASSERT_EQ(std::system(strCommand.c_str()), 0);

  EXPECT_EQ(ReadFile(output), "read=1 value=1:7 openwrite=5 create=5\n");
  CTovRegKey check;
  ASSERT_TRUE(check.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\X", false));
  EXPECT_FALSE(check.SubKeyExists(L"New"));
}

// A peer that runs until the test lets it go (its standard input is a FIFO
// that the test holds open), read line by line as it reports.
class HeldPeer {
 public:
  HeldPeer(const TempStore& temp, const std::string& strArgs, bool bOtherUser) {
    const std::filesystem::path release = temp.Dir() / "release";
    std::filesystem::remove(release);
    if (mkfifo(release.c_str(), 0600) != 0) return;
    const std::string strAs = bOtherUser ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    m_pOutput = popen((strAs + "'" + PeerProgram() + "' " + strArgs + " < '" + release.string() + "'").c_str(), "r");
    if (m_pOutput != nullptr) m_fdRelease = open(release.c_str(), O_WRONLY | O_CLOEXEC);
  }
  ~HeldPeer() { Finish(); }
  HeldPeer(const HeldPeer&) = delete;
  HeldPeer& operator=(const HeldPeer&) = delete;

  std::string Line() {
    char szLine[256] = {};
    return m_pOutput != nullptr && std::fgets(szLine, sizeof(szLine), m_pOutput) != nullptr ? szLine : "";
  }
  void Release() {
    if (m_fdRelease >= 0) close(m_fdRelease);
    m_fdRelease = -1;
  }
  // The exit status as pclose gives it.
  int Finish() {
    Release();
    const int nStatus = m_pOutput != nullptr ? pclose(m_pOutput) : -1;
    m_pOutput = nullptr;
    return nStatus;
  }

 private:
  FILE* m_pOutput = nullptr;
  int m_fdRelease = -1;
};

// Another user who may only read the store (the folder is root's) reads
// it, also while no writer has it open, and holds a read transaction with
// plain SQLite: root's writes meanwhile are done at once, not refused after
// a wait, and the reader sees them once its transaction ends.
TEST(RegKeyProcessTest, AnotherUsersReaderHoldsUpNoWrite) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to run a peer as another user";
  TempStore temp;
  // The store and the value X0 = 0 are made in another process: this one
  // does not have the store open until it writes below.
  ASSERT_EQ(std::system(("'" + PeerProgram() + "' write X 1").c_str()), 0);
  HeldPeer reader(temp, "hold-read '" + temp.Path() + "'", true);
  EXPECT_EQ(reader.Line(), "before=ok:0\n");
  EXPECT_EQ(reader.Line(), "holding=0\n");

  CTovRegKey key;
  EXPECT_TRUE(key.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared\\Common", true)) << key.LastResult();
  EXPECT_TRUE(key.SetValue(L"X0", static_cast<DWORD>(41))) << key.LastResult();
  EXPECT_TRUE(key.SetValue(L"X0", static_cast<DWORD>(42))) << key.LastResult();

  reader.Release();
  EXPECT_EQ(reader.Line(), "after=ok:42\n");
  EXPECT_EQ(reader.Finish(), 0);
}

// A writer that hangs holding the store makes another writer give up with
// "busy" (after the busy limit), not wait for ever; one that dies holding it
// passes its turn on, and the store has nothing of its unfinished change.
TEST(RegKeyProcessTest, HungWriterGivesBusyAndDeadWriterPassesItsTurnOn) {
  TempStore temp;
  CTovRegKey key;
  ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\X", true, false));
  {
    HeldPeer writer(temp, "hold-write", false);
    ASSERT_EQ(writer.Line().rfind("holding=", 0), 0u);
    EXPECT_FALSE(key.SetValue(L"v", static_cast<DWORD>(1)));
    EXPECT_EQ(key.LastResult(), ERROR_BUSY);
    writer.Release();
    EXPECT_EQ(writer.Line(), "held=0\n");
  }
  EXPECT_TRUE(key.DeleteValue(L"unfinished"));  // the finished change of the first peer
  HeldPeer writer(temp, "hold-write", false);
  const std::string strHolding = writer.Line();
  ASSERT_EQ(strHolding.rfind("holding=", 0), 0u);
  ASSERT_EQ(kill(std::stoi(strHolding.substr(8)), SIGKILL), 0);
  writer.Finish();
  EXPECT_TRUE(key.SetValue(L"v", static_cast<DWORD>(2))) << key.LastResult();
  DWORD dwValue = 0;
  EXPECT_TRUE(key.GetValue(L"v", dwValue));
  EXPECT_EQ(dwValue, 2u);
  EXPECT_FALSE(key.ValueExists(L"unfinished"));
}

}  // namespace
