// CTovRegKey over the real key store in a temporary file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovRegKey.h"
#include "platform/KeyStore.h"
#include "tests/regkey/TempStore.h"
#include "tests/support/KeyStoreWrapper.h"

namespace {

// Exercises CTovRegKey against a store file that is new for each test: reads with type and size
// checks, multi-string edits, enumeration, tree deletion and the codes left in LastResult. The
// fixture creates SOFTWARE\Test and keeps it open in m_key; some data is written straight to the
// platform store through that handle, to control its exact bytes. Failures that a real file does
// not give on demand come from KeyStoreWrapper subclasses, which take the place of the store while
// the object lives. Two tests also configure the global g_TovDebug and read back its trace file.
std::vector<std::wstring> Texts(const std::vector<CTovString>& vec) {
  std::vector<std::wstring> vecOut;
  for (const CTovString& str : vec) vecOut.push_back(str.Str());
  return vecOut;
}

class RegKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_key.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Test", true, false)); }

  // The raw bytes of a multi-string, as the wrapper writes it.
  void SetMulti(const std::vector<std::wstring>& vecTexts) {
    // For "a" and "b" this gives a, NUL, b, NUL, NUL: five characters, so the size passed is 5 *
    // sizeof(wchar_t). An empty list gives the final NUL alone. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    std::vector<wchar_t> vecData;
    for (const std::wstring& str : vecTexts) {
      vecData.insert(vecData.end(), str.begin(), str.end());
      vecData.push_back(L'\0');
    }
    vecData.push_back(L'\0');
    ASSERT_EQ(tov::platform::GetKeyStore().SetValue(m_key.GetHKey(), L"List", REG_MULTI_SZ,
                                                    reinterpret_cast<const BYTE*>(vecData.data()),
                                                    static_cast<DWORD>(vecData.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  // Uses EXPECT because ASSERT returns without a value, which a function with a result does not
  // allow. After a failed read the caller therefore still gets a list to compare.
  std::vector<std::wstring> List() {
    std::vector<CTovString> vec;
    EXPECT_TRUE(m_key.GetValue(L"List", vec));
    return Texts(vec);
  }
  // Must stay ahead of m_key: members are destroyed in reverse order, so the key is closed before
  // the variable is restored and the folder removed.
  TempStore m_temp;
  CTovRegKey m_key;
};

TEST_F(RegKeyTest, OpenMissingKeyFailsWithFileNotFound) {
  CTovRegKey key;
  EXPECT_FALSE(key.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Missing", false));
  EXPECT_EQ(key.LastResult(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.GetHKey(), nullptr);
  DWORD dwValue = 5;
  EXPECT_FALSE(key.GetValue(L"v", dwValue));
  EXPECT_TRUE(key.DeleteValue(L"v")) << "a closed key reports a delete as done";
}

TEST_F(RegKeyTest, CopyIsClosedAndTheHandleIsClosedOnce) {
  HKEY hKey = nullptr;
  {
    CTovRegKey original;
    ASSERT_TRUE(original.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Test", false));
    hKey = original.GetHKey();
    // Copying does not share the handle: the copy starts out closed, so only the original has one
    // to close. The raw value in hKey outlives the block to show that it was closed there.
    CTovRegKey copy(original);
    EXPECT_EQ(copy.GetHKey(), nullptr);
    DWORD dwType = copy.GetRegType(L"x");
    EXPECT_EQ(dwType, REG_NONE);
  }
  EXPECT_EQ(tov::platform::GetKeyStore().CloseKey(hKey), ERROR_INVALID_HANDLE) << "the handle is already closed";
}

TEST_F(RegKeyTest, DwordReadAcceptsOnlyAFullRegDword) {
  ASSERT_TRUE(m_key.SetValue(L"AsText", CTovString(L"1"), false));
  const BYTE abShort[] = {9};
  // The DWORD setter takes a full four bytes, so a single byte typed REG_DWORD has to go straight
  // to the store.
  ASSERT_EQ(tov::platform::GetKeyStore().SetValue(m_key.GetHKey(), L"Short", REG_DWORD, abShort, 1), ERROR_SUCCESS);
  ASSERT_TRUE(m_key.SetValue(L"Good", static_cast<DWORD>(0x01020304)));

  // A recognisable pattern, to show that a refused read has not touched the caller's variable.
  DWORD dwValue = 0xAAAAAAAA;
  EXPECT_FALSE(m_key.GetValue(L"AsText", dwValue));
  EXPECT_EQ(dwValue, 0xAAAAAAAAu);
  EXPECT_FALSE(m_key.GetValue(L"Short", dwValue)) << "part of the caller's DWORD would be left over";
  EXPECT_FALSE(m_key.GetValue(L"Missing", dwValue));
  EXPECT_EQ(m_key.LastResult(), ERROR_FILE_NOT_FOUND);
  // Stored as "Good": value names are matched without regard to case.
  EXPECT_TRUE(m_key.GetValue(L"good", dwValue));
  EXPECT_EQ(dwValue, 0x01020304u);
  EXPECT_EQ(m_key.GetRegType(L"AsText"), REG_SZ);
}

TEST_F(RegKeyTest, DwordReadOfATextWritesTheTypeLine) {
  std::filesystem::path folder = m_temp.Dir();
  {
    CTovRegKey settings;
    ASSERT_TRUE(settings.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KAVEL\\Network_Services\\TOV2", true, false));
    // Has to be stored before Configure, as the trace file is expected in this folder.
    ASSERT_TRUE(settings.SetValue(L"InstalledDir", CTovString(folder.wstring().c_str()), false));
  }
  ASSERT_EQ(g_TovDebug.Configure(L"FCOEAGENT", L"regkey.txt", 3, 0, 0, L""), 0);
  ASSERT_TRUE(m_key.SetValue(L"AsText", CTovString(L"1"), false));
  DWORD dwValue = 0;
  m_key.GetValue(L"AsText", dwValue);
  // Closed before the flush on purpose: without an open key the flush fails with 6,
  // ERROR_INVALID_HANDLE, which the last check looks for in the trace.
  m_key.Close();
  m_key.FlushKey();

  std::ifstream file(folder / "regkey.txt");
  std::string strTrace((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(strTrace.find("\t\tENTRY:  CTovRegKey::GetValue\n"), std::string::npos) << strTrace;
  EXPECT_NE(strTrace.find("\t\tCTovRegKey::GetValue m_bIsOpened = true\n"), std::string::npos);
  EXPECT_NE(strTrace.find("\t\tCTovRegKey::GetValue dwRegType != REG_DWORD \n"), std::string::npos);
  EXPECT_NE(strTrace.find("\t\tEXIT:  CTovRegKey::GetValue, bReturn=false\n"), std::string::npos);
  EXPECT_NE(strTrace.find("\t\tCTovRegKey::RegFlushKey Failure: 6\n"), std::string::npos);
}

// A store file in a folder that is not there fails every open as "not
// found"; the trace names the folder with the system's reason, and a store
// file that is merely missing writes no such line.
TEST_F(RegKeyTest, MissingStoreFolderIsNamedInTheTrace) {
  const std::filesystem::path folder = m_temp.Dir();
  {
    CTovRegKey settings;
    ASSERT_TRUE(settings.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KAVEL\\Network_Services\\TOV2", true, false));
    ASSERT_TRUE(settings.SetValue(L"InstalledDir", CTovString(folder.wstring().c_str()), false));
  }
  ASSERT_EQ(g_TovDebug.Configure(L"FCOEAGENT", L"folder.txt", 3, 0, 0, L""), 0);
  const std::string strMissing = (folder / "gone" / "deeper").string();
  CTovRegKey key;
  // Set only after the settings are stored and the trace is configured, since both need the test's
  // own store. The opens that follow go to the new path. Two folder levels are missing there, and
  // a failed Create must not make them.
  setenv("TOV_REGISTRY", (strMissing + "/registry.db").c_str(), 1);
  EXPECT_FALSE(key.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE", false));
  EXPECT_EQ(key.LastResult(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(key.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\New", true, false));
  EXPECT_FALSE(std::filesystem::exists(folder / "gone"));
  setenv("TOV_REGISTRY", (folder / "absent.db").c_str(), 1);
  EXPECT_FALSE(key.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE", false));
  // Names the store of the fixture again, the one m_key was opened on.
  setenv("TOV_REGISTRY", m_temp.Path().c_str(), 1);
  std::ifstream file(folder / "folder.txt");
  const std::string strTrace((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string strLine = "the key store folder " + strMissing + " does not exist: No such file or directory\n";
  EXPECT_NE(strTrace.find("\t\tCTovRegKey::Open() - " + strLine), std::string::npos) << strTrace;
  EXPECT_NE(strTrace.find("\t\tCTovRegKey::Create() - " + strLine), std::string::npos) << strTrace;
  EXPECT_EQ(strTrace.find("absent.db"), std::string::npos) << strTrace;
}

TEST_F(RegKeyTest, StringReadStopsAtTheBufferAndTakesTheFirstText) {
  struct Case {
    std::wstring strText;
    bool bExpected;
  };
  // The limit is 512 characters with the terminator: 511 plus NUL just fits, 512 plus NUL is one
  // too many. An empty text is a valid value, not a failure.
  const Case kCases[] = {{std::wstring(511, L'x'), true}, {std::wstring(512, L'y'), false}, {L"", true}};
  for (const Case& c : kCases) {
    ASSERT_TRUE(m_key.SetValue(L"S", CTovString(c.strText.c_str()), true));
    CTovString strRead(L"stale");
    EXPECT_EQ(m_key.GetValue(L"S", strRead), c.bExpected) << c.strText.size();
    // Unlike the DWORD read, a failed text read empties its output, so "stale" must be gone in
    // every case.
    EXPECT_EQ(strRead.Str(), c.bExpected ? c.strText : L"");
  }
  EXPECT_EQ(m_key.GetRegType(L"S"), REG_EXPAND_SZ);
  // Read as a single text, the list ends at its first NUL, which leaves "first".
  SetMulti({L"first", L"second"});
  CTovString strFirst;
  EXPECT_TRUE(m_key.GetValue(L"List", strFirst));
  EXPECT_EQ(strFirst.Str(), L"first");
}

TEST_F(RegKeyTest, MultiStringReadSkipsEmptyTextsAndEmptyListIsOneNul) {
  // Stored as a, NUL, NUL, b, NUL, NUL: the two NULs in the middle must not be taken for the end
  // of the list, or "b" would be lost.
  SetMulti({L"a", L"", L"b"});
  EXPECT_EQ(List(), (std::vector<std::wstring>{L"a", L"b"}));

  ASSERT_TRUE(m_key.SetValue(L"Empty", std::vector<CTovString>{}));
  DWORD cbData = 0;
  // With a null buffer the call only reports the size, here that of the single NUL.
  ASSERT_TRUE(m_key.GetValue(L"Empty", nullptr, cbData));
  EXPECT_EQ(cbData, sizeof(wchar_t));
  EXPECT_EQ(m_key.GetRegType(L"Empty"), REG_MULTI_SZ);

  // Data without any terminator is read no further than it goes.
  const wchar_t szRaw[] = {L'x', L'y'};
  ASSERT_TRUE(m_key.SetValue(L"Raw", reinterpret_cast<const BYTE*>(szRaw), sizeof(szRaw)));
  std::vector<CTovString> vec;
  ASSERT_TRUE(m_key.GetValue(L"Raw", vec));
  EXPECT_EQ(Texts(vec), (std::vector<std::wstring>{L"xy"}));
}

TEST_F(RegKeyTest, MultiStringSetOperations) {
  SetMulti({L"a", L"b"});
  {
    // Opened for reading only: a write through it would fail, so a true
    // result shows that nothing was written.
    CTovRegKey reader;
    ASSERT_TRUE(reader.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Test", false));
    // Texts are compared without case, so "B" finds the stored "b".
    EXPECT_TRUE(reader.AddValueToMultiString(L"List", L"B")) << "present already: no write";
    EXPECT_TRUE(reader.RemoveValueFromMultiString(L"List", L"z")) << "absent: no write";
    EXPECT_TRUE(reader.RemoveValueFromMultiString(L"NoSuchValue", L"a"));
    // Gives the results above their meaning: the same reader fails as soon as a write is really
    // needed.
    EXPECT_FALSE(reader.AddValueToMultiString(L"List", L"c")) << "this one must write";
  }
  EXPECT_TRUE(m_key.AddValueToMultiString(L"List", L"c"));
  EXPECT_EQ(List(), (std::vector<std::wstring>{L"a", L"b", L"c"}));
  // Removal ignores case too: a, b, c without "A" leaves b, c in their old order.
  EXPECT_TRUE(m_key.RemoveValueFromMultiString(L"List", L"A"));
  EXPECT_EQ(List(), (std::vector<std::wstring>{L"b", L"c"}));
  EXPECT_TRUE(m_key.IsValueInMultiString(L"List", L"C"));
  EXPECT_FALSE(m_key.IsValueInMultiString(L"List", L"a"));
  // A missing value counts as an empty list, so the add creates it with this one text.
  EXPECT_TRUE(m_key.AddValueToMultiString(L"Fresh", L"one"));
  std::vector<CTovString> vecFresh;
  ASSERT_TRUE(m_key.GetValue(L"Fresh", vecFresh));
  EXPECT_EQ(Texts(vecFresh), (std::vector<std::wstring>{L"one"}));

  SetMulti({L"Intf0", L"Intf1_vlan5"});
  CTovString strMatch;
  // Finds "VLAN" inside "Intf1_vlan5" whatever the case, and hands back the whole text as stored,
  // not the part that matched.
  EXPECT_TRUE(m_key.IsSubStringValueInMultiString(L"List", L"VLAN", strMatch));
  EXPECT_EQ(strMatch.Str(), L"Intf1_vlan5");
  EXPECT_FALSE(m_key.IsSubStringValueInMultiString(L"List", L"vlan6", strMatch));
  EXPECT_FALSE(m_key.IsSubStringValueInMultiString(L"Missing", L"vlan", strMatch));
}

TEST_F(RegKeyTest, EnumerationRestartsAfterTheLastEntry) {
  for (const wchar_t* pszName : {L"SOFTWARE\\Test\\one", L"SOFTWARE\\Test\\two", L"SOFTWARE\\Test\\three"}) {
    CTovRegKey child;
    ASSERT_TRUE(child.Create(HKEY_LOCAL_MACHINE, pszName, true, false));
  }
  std::vector<std::wstring> vecNames;
  CTovString strName;
  while (m_key.EnumSubKey(strName)) vecNames.push_back(strName.Str());
  // Created as one, two, three but listed by name. The false that ended the loop also put the
  // position back to the start, so the next call gives "one" again.
  EXPECT_EQ(vecNames, (std::vector<std::wstring>{L"one", L"three", L"two"}));
  EXPECT_EQ(m_key.LastResult(), ERROR_NO_MORE_ITEMS);
  ASSERT_TRUE(m_key.EnumSubKey(strName));
  EXPECT_EQ(strName.Str(), L"one");

  // Reading "one" has moved the position on; it is put back before the values are listed.
  m_key.ResetEnumeration();
  ASSERT_TRUE(m_key.SetValue(L"v1", static_cast<DWORD>(1)));
  ASSERT_TRUE(m_key.EnumValue(strName));
  EXPECT_EQ(strName.Str(), L"v1");
  EXPECT_FALSE(m_key.EnumValue(strName));
  // "v1" is the only value: the second call reported the end, and this third one starts over.
  EXPECT_TRUE(m_key.EnumValue(strName));
}

TEST_F(RegKeyTest, DeleteSubKeyRemovesAWholeTree) {
  {
    CTovRegKey deep;
    ASSERT_TRUE(deep.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Test\\Tree\\L2a\\L3", true, false));
    ASSERT_TRUE(deep.SetValue(L"v", static_cast<DWORD>(1)));
    CTovRegKey sibling;
    ASSERT_TRUE(sibling.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Test\\Tree\\L2b", true, false));
  }
  // Both handles below Tree are closed by now. The delete must take L2a with its child L3 and the
  // value in it, as well as L2b.
  EXPECT_TRUE(m_key.DeleteSubKey(L"Tree"));
  EXPECT_FALSE(m_key.SubKeyExists(L"Tree"));
  EXPECT_EQ(m_key.LastResult(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(m_key.DeleteSubKey(L"Tree"));
  // An empty or null name fails instead of being taken for the key itself.
  EXPECT_FALSE(m_key.DeleteSubKey(L""));
  EXPECT_FALSE(m_key.DeleteSubKey(nullptr));
}

TEST_F(RegKeyTest, VolatileCreateAndCodesReachTheCaller) {
  CTovRegKey run;
  ASSERT_TRUE(run.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Test\\Run", true, true));
  CTovRegKey lasting;
  // A lasting key below a volatile one would lose its parent when that goes, so the store refuses
  // it. The parent is given by handle, so run has to stay open.
  EXPECT_FALSE(lasting.Create(run.GetHKey(), L"Lasting", true, false));
  EXPECT_EQ(lasting.LastResult(), ERROR_CHILD_MUST_BE_VOLATILE);
  EXPECT_EQ(run.FlushKey(), ERROR_SUCCESS);
}

// The store's writes reach the file and then fail to commit, as on a full
// disk; no real store file can be made to fail at that moment on demand.
class DiskFullAtCommit final : public testsupport::KeyStoreWrapper {
 public:
  LONG SetValue(HKEY hKey, const wchar_t* pszName, DWORD dwType, const BYTE* pData, DWORD cbData) override {
    // The real write runs inside the transaction, and the error returned afterwards makes
    // RunAtomically undo it. A write that fails by itself keeps its own code.
    return Target().RunAtomically(hKey, [&] {
      const LONG lWritten = Target().SetValue(hKey, pszName, dwType, pData, cbData);
      return lWritten == ERROR_SUCCESS ? ERROR_DISK_FULL : lWritten;
    });
  }
};

TEST_F(RegKeyTest, WriteFailingHalfWayLeavesTheValueAsItWas) {
  ASSERT_TRUE(m_key.SetValue(L"Name", CTovString(L"old"), false));
  ASSERT_TRUE(m_key.SetValue(L"Count", DWORD{7}));
  SetMulti({L"a", L"b"});
  {
    // The writes above come first because SetMulti also goes through the store that this object
    // replaces. The end of the block brings the real store back for the checks.
    const DiskFullAtCommit store;
    EXPECT_FALSE(m_key.SetValue(L"Name", CTovString(L"new"), false));
    EXPECT_EQ(m_key.LastResult(), ERROR_DISK_FULL);
    EXPECT_FALSE(m_key.SetValue(L"Count", DWORD{8}));
    EXPECT_FALSE(m_key.AddValueToMultiString(L"List", L"c"));
    EXPECT_EQ(m_key.LastResult(), ERROR_DISK_FULL);
  }
  // Reads through a newly opened key, so the old values are seen from the store and not just
  // through the key whose writes failed.
  CTovRegKey reader;
  ASSERT_TRUE(reader.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Test", false));
  CTovString strName;
  ASSERT_TRUE(reader.GetValue(L"Name", strName));
  EXPECT_EQ(strName.Str(), L"old");
  DWORD dwCount = 0;
  ASSERT_TRUE(reader.GetValue(L"Count", dwCount));
  EXPECT_EQ(dwCount, 7u);
  EXPECT_EQ(List(), (std::vector<std::wstring>{L"a", L"b"}));
}

// Another process holding the store past the busy timeout; the real store
// only does that with a second process and a long wait.
class BusyStore final : public testsupport::KeyStoreWrapper {
 public:
  // Only reading a value is overridden, and no output parameter is set, as nothing was read.
  LONG QueryValue(HKEY, const wchar_t*, DWORD*, BYTE*, DWORD*) override { return ERROR_BUSY; }
};

TEST_F(RegKeyTest, BusyStoreFailsTheReadAndLeavesTheOutputAlone) {
  ASSERT_TRUE(m_key.SetValue(L"Count", DWORD{7}));
  const BusyStore store;
  // Differs from the stored 7, so both a read that got through and a zeroed output would show.
  DWORD dwCount = 99;
  EXPECT_FALSE(m_key.GetValue(L"Count", dwCount));
  EXPECT_EQ(m_key.LastResult(), ERROR_BUSY);
  EXPECT_EQ(dwCount, 99u);
}

}  // namespace
