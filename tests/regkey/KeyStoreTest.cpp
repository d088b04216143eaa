// The key store against real SQLite files in a temporary folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/KeyStore.h"
#include "tests/regkey/TempStore.h"

using tov::platform::KeyStore;

namespace {

// Runs the registry-like key store against a real SQLite file that each test gets to itself. The
// fixture pairs a temporary store path with a store opened on it, and its helpers wrap the calls
// the tests repeat: making, opening and filling keys below HKEY_LOCAL_MACHINE and listing subkeys.
// Tests mostly write through one handle and read back through another, or through a second store
// on the same path, to see what reached the file rather than what one handle remembers. Handles
// are closed by hand, since nothing in the fixture tracks them.
class KeyStoreTest : public ::testing::Test {
 protected:
  // Returns a writable handle the caller must close. When an error is expected or the call fails,
  // the result may be null, and the test goes on because EXPECT does not stop it.
  HKEY Create(const wchar_t* pszPath, bool bVolatile = false, LONG lExpected = ERROR_SUCCESS) {
    HKEY hKey = nullptr;
    EXPECT_EQ(m_spStore->CreateKey(HKEY_LOCAL_MACHINE, pszPath, true, bVolatile, &hKey, nullptr), lExpected)
        << "creating " << std::string(pszPath, pszPath + std::wcslen(pszPath));
    return hKey;
  }
  LONG Open(const wchar_t* pszPath, HKEY* phKey, bool bWrite = false) {
    return m_spStore->OpenKey(HKEY_LOCAL_MACHINE, pszPath, bWrite, phKey);
  }
  LONG SetBytes(HKEY hKey, const wchar_t* pszName, DWORD dwType, const std::vector<BYTE>& vecData) {
    return m_spStore->SetValue(hKey, pszName, dwType, vecData.data(), static_cast<DWORD>(vecData.size()));
  }
  // Asks for index 0, 1, 2 and so on until the store reports an error. Any code other than
  // ERROR_NO_MORE_ITEMS fails the test but still ends the loop, so a broken store cannot make it
  // spin.
  std::vector<std::wstring> SubKeys(HKEY hKey) {
    std::vector<std::wstring> vecNames;
    wchar_t szName[256];
    for (DWORD i = 0;; ++i) {
      // Goes in as the buffer size in characters and comes back as the name's length, so it must
      // be set again for each call. 256 holds the longest permitted name, 255 characters, plus its
      // terminator.
      DWORD cch = 256;
      LONG lResult = m_spStore->EnumKey(hKey, i, szName, &cch);
      if (lResult != ERROR_SUCCESS) {
        EXPECT_EQ(lResult, ERROR_NO_MORE_ITEMS);
        return vecNames;
      }
      vecNames.emplace_back(szName, cch);
    }
  }

  // Must stay declared before m_spStore: members are built in this order, and the store's
  // initializer needs the path. Destruction runs the other way, so the store goes before its
  // temporary folder.
  TempStore m_temp;
  std::unique_ptr<KeyStore> m_spStore = tov::platform::OpenKeyStore(m_temp.Path());
};

TEST_F(KeyStoreTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  HKEY hKey = Create(L"SOFTWARE\\Kavel\\Ärger");
  ASSERT_EQ(SetBytes(hKey, L"Trace", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  // Differs from the first write only in case, so it must overwrite that value. The query below
  // then finds 2 in the first byte, not 1.
  ASSERT_EQ(SetBytes(hKey, L"TRACE", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);

  HKEY hUpper = nullptr;
  ASSERT_EQ(Open(L"software\\KAVEL\\äRGER", &hUpper), ERROR_SUCCESS);
  BYTE abData[4] = {};
  DWORD cbData = sizeof(abData);
  ASSERT_EQ(m_spStore->QueryValue(hUpper, L"trace", nullptr, abData, &cbData), ERROR_SUCCESS);
  EXPECT_EQ(abData[0], 2);

  // One value, still under the name it was first written with.
  wchar_t szName[16];
  DWORD cchName = 16;
  ASSERT_EQ(m_spStore->EnumValue(hUpper, 0, szName, &cchName, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(szName), L"Trace");
  cchName = 16;
  EXPECT_EQ(m_spStore->EnumValue(hUpper, 1, szName, &cchName, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // Letters without a case partner in the table compare exactly.
  HKEY hOther = nullptr;
  // Also shows that one trailing backslash is accepted, unlike a leading or doubled one.
  EXPECT_EQ(Open(L"SOFTWARE\\Kavel\\ärger\\", &hOther), ERROR_SUCCESS);
  m_spStore->CloseKey(hOther);
  // Folding case must not strip accents: Ä matches ä, but never a plain A.
  EXPECT_EQ(Open(L"SOFTWARE\\Kavel\\Arger", &hOther), ERROR_FILE_NOT_FOUND);
  m_spStore->CloseKey(hKey);
  m_spStore->CloseKey(hUpper);
}

TEST_F(KeyStoreTest, ValuesKeepTypeAndExactBytesWithTheSizeProtocol) {
  struct Case {
    const wchar_t* pszName;
    DWORD dwType;
    std::vector<BYTE> vecData;
  };
  // The text values are raw bytes of four-byte wide characters, lowest byte first. "a" with its
  // terminator therefore takes 8 bytes, and the multi-string "x" with its two terminators takes
  // 12.
  const Case kCases[] = {
      {L"none", REG_NONE, {}},
      {L"sz", REG_SZ, {'a', 0, 0, 0, 0, 0, 0, 0}},
      {L"expand", REG_EXPAND_SZ, {'%', 0, 0, 0, 0, 0, 0, 0}},
      {L"binary", REG_BINARY, {0, 1, 0, 0xFF, 0}},
      {L"dword", REG_DWORD, {4, 3, 2, 1}},
      {L"multi", REG_MULTI_SZ, {'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {L"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {L"", 0x1234, {9}},  // the default value, of a type the system does not know
  };
  HKEY hKey = Create(L"Types");
  for (const Case& c : kCases) ASSERT_EQ(SetBytes(hKey, c.pszName, c.dwType, c.vecData), ERROR_SUCCESS);

  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "type " << c.dwType);
    DWORD dwType = 0;
    DWORD cbData = 0;
    // With no buffer the call succeeds and reports only type and size.
    ASSERT_EQ(m_spStore->QueryValue(hKey, c.pszName, &dwType, nullptr, &cbData), ERROR_SUCCESS);
    EXPECT_EQ(dwType, c.dwType);
    ASSERT_EQ(cbData, c.vecData.size());
    // An empty value has no shorter buffer to try, and cbData - 1 would wrap round to the largest
    // DWORD.
    if (!c.vecData.empty()) {
      std::vector<BYTE> vecSmall(cbData, 0xAA);
      // One byte too few: the 5-byte binary value is offered 4. The call must fail yet put the
      // needed 5 back into cbSmall and still report the type.
      DWORD cbSmall = cbData - 1;
      dwType = 0;
      EXPECT_EQ(m_spStore->QueryValue(hKey, c.pszName, &dwType, vecSmall.data(), &cbSmall), ERROR_MORE_DATA);
      EXPECT_EQ(cbSmall, cbData);
      EXPECT_EQ(dwType, c.dwType);
      EXPECT_EQ(vecSmall, std::vector<BYTE>(cbData, 0xAA)) << "a short buffer must stay untouched";
    }
    // Three spare bytes show that the store reports the true size: the 5-byte value is offered 8,
    // and cbRead must come back as 5. If it stayed 8, the resize would keep the 0xAA filler and
    // the comparison would fail. For the empty value they also make the buffer pointer non-null.
    std::vector<BYTE> vecRead(cbData + 3, 0xAA);
    DWORD cbRead = static_cast<DWORD>(vecRead.size());
    ASSERT_EQ(m_spStore->QueryValue(hKey, c.pszName, nullptr, vecRead.data(), &cbRead), ERROR_SUCCESS);
    vecRead.resize(cbRead);
    EXPECT_EQ(vecRead, c.vecData);
  }
  DWORD cbData = 0;
  EXPECT_EQ(m_spStore->QueryValue(hKey, L"missing", nullptr, nullptr, &cbData), ERROR_FILE_NOT_FOUND);
  m_spStore->CloseKey(hKey);
}

TEST_F(KeyStoreTest, ResultCodesOfMisuse) {
  HKEY hKey = Create(L"A\\B");
  HKEY hRead = nullptr;
  // Opened without write access, which the refused write in the table relies on.
  ASSERT_EQ(Open(L"A", &hRead), ERROR_SUCCESS);
  HKEY hIgnored = nullptr;
  // Names are kept as UTF-8, so a name that is not Unicode text is refused.
  const wchar_t szSurrogate[] = {L'x', static_cast<wchar_t>(0xDC00), 0};
  // One past U+10FFFF, the last Unicode code point.
  const wchar_t szBeyondUnicode[] = {L'x', static_cast<wchar_t>(0x110000), 0};
  struct Case {
    const char* pszWhat;
    LONG lResult;
    LONG lExpected;
  };
  // The calls run while the table is being built, in the order written. The closed-handle row must
  // therefore stay below the row that writes through hRead, because it closes that handle first.
  // Deleting A is refused because B still lies below it.
  const Case kCases[] = {
      {"missing key", Open(L"A\\Nope", &hIgnored), ERROR_FILE_NOT_FOUND},
      {"leading backslash", Open(L"\\A", &hIgnored), ERROR_INVALID_PARAMETER},
      {"doubled backslash", Open(L"A\\\\B", &hIgnored), ERROR_INVALID_PARAMETER},
      {"name over 255", Open(std::wstring(256, L'n').c_str(), &hIgnored), ERROR_INVALID_PARAMETER},
      {"key name with a surrogate", m_spStore->CreateKey(hKey, szSurrogate, true, false, &hIgnored, nullptr),
       ERROR_INVALID_PARAMETER},
      {"value name beyond Unicode", SetBytes(hKey, szBeyondUnicode, REG_BINARY, {1}), ERROR_INVALID_PARAMETER},
      {"write through read handle", SetBytes(hRead, L"v", REG_BINARY, {1}), ERROR_ACCESS_DENIED},
      {"delete key with subkey", m_spStore->DeleteKey(HKEY_LOCAL_MACHINE, L"A"), ERROR_ACCESS_DENIED},
      {"delete a root", m_spStore->DeleteKey(HKEY_LOCAL_MACHINE, L""), ERROR_ACCESS_DENIED},
      {"delete missing value", m_spStore->DeleteValue(hKey, L"nope"), ERROR_FILE_NOT_FOUND},
      {"unknown handle", m_spStore->FlushKey(reinterpret_cast<HKEY>(0x7777)), ERROR_INVALID_HANDLE},
      {"closed handle", (m_spStore->CloseKey(hRead), m_spStore->FlushKey(hRead)), ERROR_INVALID_HANDLE},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.lResult, c.lExpected) << c.pszWhat;
  // The refused surrogate name must not have left a subkey behind.
  EXPECT_TRUE(SubKeys(hKey).empty());
  m_spStore->CloseKey(hKey);
}

TEST_F(KeyStoreTest, EnumerationOrderAndNameBuffer) {
  // Made in the order charlie, Alpha, bravo, so the sorted list expected below cannot be mere
  // creation order.
  for (const wchar_t* pszName : {L"E\\charlie", L"E\\Alpha", L"E\\bravo"}) m_spStore->CloseKey(Create(pszName));
  HKEY hKey = nullptr;
  ASSERT_EQ(Open(L"E", &hKey), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(hKey), (std::vector<std::wstring>{L"Alpha", L"bravo", L"charlie"}));

  wchar_t szName[8];
  DWORD cchName = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(m_spStore->EnumKey(hKey, 0, szName, &cchName), ERROR_MORE_DATA);
  m_spStore->CloseKey(hKey);

  // Values, unlike subkeys, are listed in the order they were first written.
  HKEY hValues = Create(L"V");
  for (const wchar_t* pszName : {L"z", L"a", L"m"})
    ASSERT_EQ(SetBytes(hValues, pszName, REG_BINARY, {}), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(hValues, L"z", REG_BINARY, {1}), ERROR_SUCCESS);  // rewriting keeps the place
  std::wstring strOrder;
  for (DWORD i = 0;; ++i) {
    cchName = 8;
    if (m_spStore->EnumValue(hValues, i, szName, &cchName, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    strOrder += szName;
  }
  // Both sorting by name and moving a rewritten value to the end would give "amz" instead.
  EXPECT_EQ(strOrder, L"zam");
  m_spStore->CloseKey(hValues);
}

TEST_F(KeyStoreTest, DeletedKeyFailsItsOpenHandlesEvenWhenRecreated) {
  HKEY hKey = Create(L"Doomed");
  ASSERT_EQ(SetBytes(hKey, L"v", REG_BINARY, {1}), ERROR_SUCCESS);
  ASSERT_EQ(m_spStore->DeleteKey(HKEY_LOCAL_MACHINE, L"Doomed"), ERROR_SUCCESS);
  // Puts a new key at the same path while hKey still refers to the deleted one. A handle that
  // merely remembered its path would come back to life here.
  m_spStore->CloseKey(Create(L"Doomed"));

  DWORD cbData = 0;
  wchar_t szName[8];
  DWORD cchName = 8;
  HKEY hChild = nullptr;
  EXPECT_EQ(m_spStore->QueryValue(hKey, L"v", nullptr, nullptr, &cbData), ERROR_KEY_DELETED);
  EXPECT_EQ(SetBytes(hKey, L"v", REG_BINARY, {2}), ERROR_KEY_DELETED);
  EXPECT_EQ(m_spStore->EnumKey(hKey, 0, szName, &cchName), ERROR_KEY_DELETED);
  EXPECT_EQ(m_spStore->CreateKey(hKey, L"child", true, false, &hChild, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(m_spStore->FlushKey(hKey), ERROR_KEY_DELETED);
  // The new key of the same name did not inherit the old value.
  HKEY hNew = nullptr;
  ASSERT_EQ(Open(L"doomed", &hNew), ERROR_SUCCESS);
  EXPECT_EQ(m_spStore->QueryValue(hNew, L"v", nullptr, nullptr, &cbData), ERROR_FILE_NOT_FOUND);
  m_spStore->CloseKey(hNew);
  m_spStore->CloseKey(hKey);
}

TEST_F(KeyStoreTest, CreateMakesMissingParentsAndAnAbortedTransactionLeavesNothing) {
  bool bCreated = false;
  HKEY hKey = nullptr;
  ASSERT_EQ(m_spStore->CreateKey(HKEY_LOCAL_MACHINE, L"P\\Q\\R", true, false, &hKey, &bCreated), ERROR_SUCCESS);
  EXPECT_TRUE(bCreated);
  m_spStore->CloseKey(hKey);
  // The same path in another case finds the existing key, so bCreated must be set back to false.
  ASSERT_EQ(m_spStore->CreateKey(HKEY_LOCAL_MACHINE, L"p\\q\\r", true, false, &hKey, &bCreated), ERROR_SUCCESS);
  EXPECT_FALSE(bCreated);
  m_spStore->CloseKey(hKey);
  ASSERT_EQ(Open(L"P\\Q", &hKey), ERROR_SUCCESS);
  m_spStore->CloseKey(hKey);

  // An error code returned by the callback undoes everything done inside it, including the parent
  // Batch that was made on the way to Deep.
  LONG lResult = m_spStore->RunAtomically(HKEY_LOCAL_MACHINE, [&] {
    HKEY hInner = Create(L"P\\Batch\\Deep");
    SetBytes(hInner, L"v", REG_BINARY, {1});
    m_spStore->CloseKey(hInner);
    return ERROR_INVALID_DATA;
  });
  EXPECT_EQ(lResult, ERROR_INVALID_DATA);
  EXPECT_EQ(Open(L"P\\Batch", &hKey), ERROR_FILE_NOT_FOUND);
}

TEST_F(KeyStoreTest, VolatileKeysEndWithTheBootAndTakeOnlyVolatileChildren) {
  m_spStore->CloseKey(Create(L"Run"));
  // Run already exists and is lasting, so only Session and Now become volatile.
  HKEY hVolatile = Create(L"Run\\Session\\Now", true);
  ASSERT_EQ(SetBytes(hVolatile, L"v", REG_BINARY, {1}), ERROR_SUCCESS);
  HKEY hIgnored = nullptr;
  EXPECT_EQ(m_spStore->CreateKey(hVolatile, L"Lasting", true, false, &hIgnored, nullptr), ERROR_CHILD_MUST_BE_VOLATILE);
  // Parents made on the way to a volatile key are volatile too.
  EXPECT_EQ(m_spStore->CreateKey(HKEY_LOCAL_MACHINE, L"Run\\Session\\Lasting", true, false, &hIgnored, nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  // A lasting key is still allowed beside the volatile Session, because its own parent Run is
  // lasting.
  m_spStore->CloseKey(Create(L"Run\\Kept"));
  m_spStore->CloseKey(hVolatile);

  // No real part can reboot the machine; the store takes another boot id
  // from the environment when it opens the file.
  setenv("TOV_REGISTRY_BOOT_ID", "a-later-boot", 1);
  std::unique_ptr<KeyStore> spLater = tov::platform::OpenKeyStore(m_temp.Path());
  HKEY hRun = nullptr;
  // The boot id has to stay set until this call, since constructing the store does not yet open
  // the file.
  LONG lOpen = spLater->OpenKey(HKEY_LOCAL_MACHINE, L"Run", false, &hRun);  // the file is opened here
  // Comes before the ASSERT, which would leave the test on failure and let the changed boot id
  // leak into later tests.
  unsetenv("TOV_REGISTRY_BOOT_ID");
  ASSERT_EQ(lOpen, ERROR_SUCCESS);
  wchar_t szName[16];
  DWORD cchName = 16;
  ASSERT_EQ(spLater->EnumKey(hRun, 0, szName, &cchName), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(szName), L"Kept");
  cchName = 16;
  // Subkeys are sorted, so a surviving Session would appear here, right after Kept.
  EXPECT_EQ(spLater->EnumKey(hRun, 1, szName, &cchName), ERROR_NO_MORE_ITEMS);
  spLater->CloseKey(hRun);
}

TEST_F(KeyStoreTest, DamagedOrForeignFileGivesCorruptCodeAndStaysUntouched) {
  struct Case {
    const char* pszWhat;
    std::string strCommand;  // makes the file at %s
  };
  std::string strPath = m_temp.Path();
  // The last command imports a valid store, then overwrites 3000 bytes from offset 100. SQLite's
  // file header fills the first 100 bytes, so the file still looks like a database until its first
  // page is read.
  const Case kCases[] = {
      {"garbage", "head -c 8192 /dev/urandom > '" + strPath + "'"},
      {"another program's database", "sqlite3 '" + strPath + "' 'CREATE TABLE t(x); INSERT INTO t VALUES(1);'"},
      {"store with a smashed page",
       "printf 'Windows Registry Editor Version 5.00\\n[HKEY_LOCAL_MACHINE\\\\X]\\n\"v\"=\"1\"\\n' > '" + strPath +
           ".reg' && \"$FCOEAGENT_BUILD_DIR/tools/tovreg/tovreg\" --store '" + strPath + "' import '" + strPath +
           ".reg' && dd if=/dev/urandom of='" + strPath + "' bs=1 seek=100 count=3000 conv=notrunc 2>/dev/null"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszWhat);
    // Each case starts without a file; otherwise sqlite3 and the import would meet the garbage of
    // the case before.
    std::filesystem::remove(strPath);
    ASSERT_EQ(std::system(c.strCommand.c_str()), 0);
    std::ifstream before(strPath, std::ios::binary);
    std::string strBefore((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());

    std::unique_ptr<KeyStore> spStore = tov::platform::OpenKeyStore(strPath);
    HKEY hKey = nullptr;
    LONG lOpen = spStore->OpenKey(HKEY_LOCAL_MACHINE, L"X", false, &hKey);
    // A write is tried as well as a read, since creating a key is the likelier way to alter or
    // rebuild the file.
    LONG lCreate = spStore->CreateKey(HKEY_LOCAL_MACHINE, L"Y", true, false, &hKey, nullptr);
    EXPECT_EQ(lOpen, ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(lCreate, ERROR_REGISTRY_CORRUPT);

    std::ifstream after(strPath, std::ios::binary);
    std::string strAfter((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
    // Compared inside EXPECT_TRUE so that a failure prints the message and not thousands of raw
    // bytes.
    EXPECT_TRUE(strAfter == strBefore) << "the damaged file was changed";
  }
}

// A store file replaced (renamed over) while a handle still has the old one
// open: the new file is read as it is, without the changes the old one still
// held in its log, and takes writes; the old file is no longer the store and
// refuses them.
TEST_F(KeyStoreTest, ReplacedStoreFileIsReadAsItIsAndTheOldOneRefusesWrites) {
  HKEY hOld = Create(L"Old");
  ASSERT_EQ(SetBytes(hOld, L"v", REG_BINARY, {1}), ERROR_SUCCESS);
  // Lies in the same folder as the store, because a rename cannot cross file systems.
  const std::string strNew = (m_temp.Dir() / "new.db").string();
  {
    // Limited to this block so that the maker has closed new.db before it is renamed.
    std::unique_ptr<KeyStore> spMaker = tov::platform::OpenKeyStore(strNew);
    HKEY hKey = nullptr;
    ASSERT_EQ(spMaker->CreateKey(HKEY_LOCAL_MACHINE, L"New", true, false, &hKey, nullptr), ERROR_SUCCESS);
    spMaker->CloseKey(hKey);
  }
  std::filesystem::rename(strNew, m_temp.Path());

  std::unique_ptr<KeyStore> spNew = tov::platform::OpenKeyStore(m_temp.Path());
  HKEY hKey = nullptr;
  EXPECT_EQ(spNew->OpenKey(HKEY_LOCAL_MACHINE, L"New", false, &hKey), ERROR_SUCCESS);
  spNew->CloseKey(hKey);
  EXPECT_EQ(spNew->OpenKey(HKEY_LOCAL_MACHINE, L"Old", false, &hKey), ERROR_FILE_NOT_FOUND);
  // hOld still refers to the replaced file, where a write would succeed unseen and be lost.
  EXPECT_EQ(SetBytes(hOld, L"w", REG_BINARY, {2}), ERROR_ACCESS_DENIED);
  ASSERT_EQ(spNew->CreateKey(HKEY_LOCAL_MACHINE, L"Newer", true, false, &hKey, nullptr), ERROR_SUCCESS);
  spNew->CloseKey(hKey);
  m_spStore->CloseKey(hOld);
  // Both stores are closed before the final check, so closing the old one gets its chance to
  // disturb the new file. New and Newer must survive that, and Old must not reappear.
  m_spStore.reset();
  spNew.reset();

  std::unique_ptr<KeyStore> spAfter = tov::platform::OpenKeyStore(m_temp.Path());
  for (const wchar_t* pszKey : {L"New", L"Newer"}) {
    EXPECT_EQ(spAfter->OpenKey(HKEY_LOCAL_MACHINE, pszKey, false, &hKey), ERROR_SUCCESS);
    spAfter->CloseKey(hKey);
  }
  EXPECT_EQ(spAfter->OpenKey(HKEY_LOCAL_MACHINE, L"Old", false, &hKey), ERROR_FILE_NOT_FOUND);
}

TEST_F(KeyStoreTest, ProcessStoreFollowsTovRegistry) {
  // The process-wide store looks at TOV_REGISTRY again when a key is opened, so the same reference
  // serves both files in this test.
  KeyStore& store = tov::platform::GetKeyStore();
  HKEY hFirst = nullptr;
  ASSERT_EQ(store.CreateKey(HKEY_LOCAL_MACHINE, L"Only\\In\\First", true, false, &hFirst, nullptr), ERROR_SUCCESS);

  TempStore second;  // now TOV_REGISTRY names another file
  HKEY hOther = nullptr;
  EXPECT_EQ(store.OpenKey(HKEY_LOCAL_MACHINE, L"Only\\In\\First", false, &hOther), ERROR_FILE_NOT_FOUND);
  // A handle stays with the file it was opened in.
  EXPECT_EQ(store.SetValue(hFirst, L"v", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(second.Path())) << "a read must not create the store file";
  store.CloseKey(hFirst);
}

}  // namespace
