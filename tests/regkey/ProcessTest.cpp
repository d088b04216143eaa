// The key store shared with other processes (regkey_peer, run through the
// shell as separate programs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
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

TEST(RegKeyProcessTest, TwoWritersAtOnceLoseNothing) {
  TempStore temp;
  constexpr int kCount = 150;
  std::string strPeer = PeerProgram();
  std::string strCommand = "'" + strPeer + "' write A " + std::to_string(kCount) + " & a=$!; '" + strPeer +
                           "' write B " + std::to_string(kCount) + " & b=$!; wait $a && wait $b";
  ASSERT_EQ(std::system(strCommand.c_str()), 0);

  CTovRegKey shared;
  ASSERT_TRUE(shared.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared\\Common", false));
  for (const wchar_t* pszPrefix : {L"A", L"B"}) {
    CTovRegKey deep;
    ASSERT_TRUE(deep.Open(HKEY_LOCAL_MACHINE, (std::wstring(L"SOFTWARE\\Shared\\Deep\\") + pszPrefix).c_str(), false));
    int nKeys = 0;
    CTovString strName;
    while (deep.EnumSubKey(strName)) ++nKeys;
    EXPECT_EQ(nKeys, kCount);
    for (int i = 0; i < kCount; ++i) {
      // No peer writes this number, so a read that left the variable alone could not pass for a
      // stored value.
      DWORD dwValue = 0xFFFFFFFF;
      std::wstring strValue = pszPrefix + std::to_wstring(i);
      ASSERT_TRUE(shared.GetValue(strValue.c_str(), dwValue)) << "lost " << i;
      EXPECT_EQ(dwValue, static_cast<DWORD>(i));
    }
  }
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
  bool bRoot = std::system("test \"$(id -u)\" -eq 0") == 0;
  std::string strAs = bRoot ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  std::filesystem::path output = temp.Dir() / "peer.txt";
  // The shell opens peer.txt before setpriv changes the user, so the output can go to a folder
  // that only its owner may write to. The peer exits with 0 even when its writes are refused; the
  // outcome is in the text.
  std::string strCommand = strAs + "'" + PeerProgram() + "' try-write > '" + output.string() + "'";
  ASSERT_EQ(std::system(strCommand.c_str()), 0);

  // 5 is ERROR_ACCESS_DENIED: reading still gives the 7 stored above, while opening for writing
  // and creating a subkey are both refused.
  EXPECT_EQ(ReadFile(output), "read=1 value=1:7 openwrite=5 create=5\n");
  CTovRegKey check;
  ASSERT_TRUE(check.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\X", false));
  EXPECT_FALSE(check.SubKeyExists(L"New"));
}

}  // namespace
