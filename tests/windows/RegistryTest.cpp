// The key store on the registry of the test's Wine prefix: each test works
// below a key of its own (HKLM\SOFTWARE\FcoeAgentTest\<process id>), which
// is removed afterwards. The codes are Windows' own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FcoeAgent/TovRegKey.h"
#include "platform/KeyStore.h"
#include "tests/windows/ChildProcess.h"

namespace {

using tov::platform::GetKeyStore;

// The process id keeps simultaneous runs apart. A helper process has another id, so it must be
// handed this path as an argument and cannot compute it.
std::wstring TestKeyPath() { return L"SOFTWARE\\FcoeAgentTest\\" + std::to_wstring(GetCurrentProcessId()); }

// Each test gets a freshly opened writable key before its body and loses the whole tree below it
// afterwards, so values and subkeys do not carry over from one test to the next.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetKeyStore().CreateKey(HKEY_LOCAL_MACHINE, TestKeyPath().c_str(), true, false, &m_hKey, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // The handle is closed first, since a key deleted while a handle is open stays around until
    // that handle goes.
    GetKeyStore().CloseKey(m_hKey);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, TestKeyPath().c_str());
  }
  LONG Set(const wchar_t* pszName, DWORD dwType, const std::vector<BYTE>& vecData) {
    return GetKeyStore().SetValue(m_hKey, pszName, dwType, vecData.data(), static_cast<DWORD>(vecData.size()));
  }
  HKEY m_hKey = nullptr;
};

// Copies raw memory, so with sizeof of a wide literal the terminating zero is included: L"default"
// gives 8 characters, 16 bytes.
std::vector<BYTE> Bytes(const void* p, size_t nBytes) {
  const auto* pb = static_cast<const BYTE*>(p);
  return std::vector<BYTE>(pb, pb + nBytes);
}

// The data is compared byte for byte, terminators included. The multi-string literal, for
// instance, holds a, 0, b, c, 0 and the implicit final 0: 6 characters, 12 bytes. The null name
// addresses the key's default value.
TEST_F(RegistryTest, EveryValueTypeComesBackWithItsBytes) {
  const wchar_t szText[] = L"gr\u00fc\u00dfe \U0001F600";
  const wchar_t szMulti[] = L"a\0bc\0";
  const DWORD dwValue = 0x12345678;
  const ULONGLONG ullValue = 0x1122334455667788ull;
  const struct {
    const wchar_t* pszName;
    DWORD dwType;
    std::vector<BYTE> vecData;
  } kCases[] = {
      {L"sz", REG_SZ, Bytes(szText, sizeof(szText))},
      {L"expand", REG_EXPAND_SZ, Bytes(L"%TEMP%\\x", sizeof(L"%TEMP%\\x"))},
      {L"binary", REG_BINARY, {0x00, 0xFF, 0x10}},
      {L"dword", REG_DWORD, Bytes(&dwValue, sizeof(dwValue))},
      {L"multi", REG_MULTI_SZ, Bytes(szMulti, sizeof(szMulti))},
      {L"qword", REG_QWORD, Bytes(&ullValue, sizeof(ullValue))},
      {L"none", REG_NONE, {}},
      {nullptr, REG_SZ, Bytes(L"default", sizeof(L"default"))},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(Set(c.pszName, c.dwType, c.vecData), ERROR_SUCCESS);
    DWORD dwType = 0;
    DWORD cbData = 0;
    // A null data pointer asks for the size alone; the second query then reads into a buffer of
    // exactly that size.
    ASSERT_EQ(GetKeyStore().QueryValue(m_hKey, c.pszName, &dwType, nullptr, &cbData), ERROR_SUCCESS);
    EXPECT_EQ(cbData, c.vecData.size());
    std::vector<BYTE> vecRead(cbData);
    ASSERT_EQ(GetKeyStore().QueryValue(m_hKey, c.pszName, &dwType, vecRead.data(), &cbData), ERROR_SUCCESS);
    EXPECT_EQ(dwType, c.dwType);
    EXPECT_EQ(vecRead, c.vecData);
  }
}

// The checks build on one state: a single value and a single direct subkey, so index 0 exists and
// index 1 is past the end in both enumerations.
TEST_F(RegistryTest, FailuresGiveWindowsCodesAndTheSizeNeeded) {
  ASSERT_EQ(Set(L"Value", REG_BINARY, {1, 2, 3, 4}), ERROR_SUCCESS);
  HKEY hChild = nullptr;
  ASSERT_EQ(GetKeyStore().CreateKey(m_hKey, L"Child\\Grandchild", true, false, &hChild, nullptr), ERROR_SUCCESS);
  GetKeyStore().CloseKey(hChild);

  HKEY hMissing = nullptr;
  EXPECT_EQ(GetKeyStore().OpenKey(m_hKey, L"Missing", false, &hMissing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetKeyStore().QueryValue(m_hKey, L"Missing", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetKeyStore().DeleteValue(m_hKey, L"Missing"), ERROR_FILE_NOT_FOUND);

  BYTE abSmall[2] = {};
  DWORD dwType = 0;
  // The count goes in as the buffer's capacity, 2, and comes back as the size needed, 4, while the
  // type is filled in despite the failure.
  DWORD cbData = sizeof(abSmall);
  EXPECT_EQ(GetKeyStore().QueryValue(m_hKey, L"VALUE", &dwType, abSmall, &cbData), ERROR_MORE_DATA) << "any case";
  EXPECT_EQ(cbData, 4u);
  EXPECT_EQ(dwType, static_cast<DWORD>(REG_BINARY));

  wchar_t szName[16] = {};
  DWORD cchName = 16;
  EXPECT_EQ(GetKeyStore().EnumKey(m_hKey, 0, szName, &cchName), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(szName), L"Child");
  // The length is both input and output, so it is set again before the next call; otherwise the
  // capacity would be what the last call left there.
  cchName = 16;
  EXPECT_EQ(GetKeyStore().EnumKey(m_hKey, 1, szName, &cchName), ERROR_NO_MORE_ITEMS);
  // "Value" needs 5 characters and a terminator, so room for 3 is too little.
  cchName = 3;
  EXPECT_EQ(GetKeyStore().EnumValue(m_hKey, 0, szName, &cchName, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  cchName = 16;
  EXPECT_EQ(GetKeyStore().EnumValue(m_hKey, 1, szName, &cchName, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // Deletion goes from the leaf upwards: Child is refused while Grandchild exists and accepted
  // once it is gone.
  EXPECT_EQ(GetKeyStore().DeleteKey(m_hKey, L"Child"), ERROR_ACCESS_DENIED) << "it has a subkey";
  EXPECT_EQ(GetKeyStore().DeleteKey(m_hKey, L"Child\\Grandchild"), ERROR_SUCCESS);
  EXPECT_EQ(GetKeyStore().DeleteKey(m_hKey, L"Child"), ERROR_SUCCESS);
  EXPECT_EQ(GetKeyStore().CloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS) << "a root is never closed";
}

// The refusal comes from the access the handle was opened with: the same key is writable through
// m_hKey at the same time.
TEST_F(RegistryTest, AKeyOpenedForReadingRefusesWrites) {
  HKEY hReader = nullptr;
  ASSERT_EQ(GetKeyStore().OpenKey(HKEY_LOCAL_MACHINE, TestKeyPath().c_str(), false, &hReader), ERROR_SUCCESS);
  const DWORD dwValue = 1;
  EXPECT_EQ(GetKeyStore().SetValue(hReader, L"v", REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue)),
            ERROR_ACCESS_DENIED);
  GetKeyStore().CloseKey(hReader);
}

// Args: key path below HKLM, value name, first and last number. Adds one
// text per number to the multi-string, one edit at a time.
int AddTexts(const std::vector<std::wstring>& vecArgs) {
  // As in the other helper roles, a distinct exit code marks the step that failed.
  if (vecArgs.size() != 4) return 2;
  CTovRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, vecArgs[0].c_str(), true)) return 3;
  const int nFirst = std::stoi(vecArgs[2]);
  const int nLast = std::stoi(vecArgs[3]);
  for (int i = nFirst; i <= nLast; ++i) {
    if (!key.AddValueToMultiString(vecArgs[1].c_str(), (L"t" + std::to_wstring(i)).c_str())) return 4;
  }
  return 0;
}
const bool kAddRole = wintest::RegisterChildRole(L"add", AddTexts);

// Each edit reads the list and writes it back; two processes editing at
// once lose nothing only because the edits are serialised machine-wide.
TEST_F(RegistryTest, MultiStringEditsOfTwoProcessesAtOnceAreAllKept) {
  // The processes add t0 to t39 and t40 to t79. The ranges do not overlap, so a lost edit shows up
  // as a missing text.
  constexpr int kPerProcess = 40;
  wintest::ChildProcess first(L"add", {TestKeyPath(), L"List", L"0", std::to_wstring(kPerProcess - 1)});
  wintest::ChildProcess second(
      L"add", {TestKeyPath(), L"List", std::to_wstring(kPerProcess), std::to_wstring(2 * kPerProcess - 1)});
  // Both are started before either is waited for, so that their edits can overlap.
  ASSERT_TRUE(first.Started() && second.Started());
  EXPECT_EQ(first.Wait(wintest::kChildWaitMs), 0u);
  EXPECT_EQ(second.Wait(wintest::kChildWaitMs), 0u);

  CTovRegKey key;
  ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, TestKeyPath().c_str(), true));
  std::vector<CTovString> vecTexts;
  ASSERT_TRUE(key.GetValue(L"List", vecTexts));
  // The count of 80 rules out duplicates, and the loop below finds each expected text; together
  // they prove the list is exact.
  EXPECT_EQ(vecTexts.size(), static_cast<size_t>(2 * kPerProcess));
  for (int i = 0; i < 2 * kPerProcess; ++i) {
    EXPECT_TRUE(key.IsValueInMultiString(L"List", (L"t" + std::to_wstring(i)).c_str())) << i;
  }
  EXPECT_TRUE(key.RemoveValueFromMultiString(L"List", L"T7")) << "texts compare in any case";
  EXPECT_FALSE(key.IsValueInMultiString(L"List", L"t7"));
}

}  // namespace
