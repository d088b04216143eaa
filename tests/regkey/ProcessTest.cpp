// The key store shared with other processes (regkey_peer, run through the
// shell as separate programs).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "FcoeAgent/TovRegKey.h"
#include "tests/regkey/TempStore.h"

namespace {

std::string PeerProgram() { return std::string(std::getenv("FCOEAGENT_BUILD_DIR")) + "/tests/regkey/regkey_peer"; }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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
  std::string strCommand = strAs + "'" + PeerProgram() + "' try-write > '" + output.string() + "'";
  ASSERT_EQ(std::system(strCommand.c_str()), 0);

  EXPECT_EQ(ReadFile(output), "read=1 value=1:7 openwrite=5 create=5\n");
  CTovRegKey check;
  ASSERT_TRUE(check.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\X", false));
  EXPECT_FALSE(check.SubKeyExists(L"New"));
}

}  // namespace
