// Installation and debug checks read from a real key store.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "Common/Src/Helper.h"
#include "HelperTestSupport.h"

namespace helpertest {
namespace {

// Checks how CHelper answers questions about installed components and debug settings from values
// in a key store, and about the system DCB agent from a script on disk. Each test writes the
// values it needs, calls the helper and compares the answer, often with the trace line that gives
// the reason. The types differ by purpose: component values must be the text 1, while debug values
// must be DWORDs. Debug settings have a second condition, because they are read only when the
// Debugging value under another key is 1.
constexpr const wchar_t* kQora = L"SOFTWARE\\KAVEL\\Network_Services\\Qora\\";
constexpr const wchar_t* kTov2 = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2";
constexpr const wchar_t* kDebug = L"SOFTWARE\\KAVEL\\Network_Services\\Debug";

using HelperChecksTest = HelperTest;

TEST_F(HelperChecksTest, ComponentInstalledOnlyForTheExactTextOne) {
  struct Row {
    const char* pszCase;
    bool bString;
    const wchar_t* pszText;
    bool bExpected;
    // Null where the row asks for no particular trace line.
    const char* pszLine;
  };
  const Row kRows[] = {
      {"text 1", true, L"1", true, nullptr},
      {"text 0", true, L"0", false, "IsFcoeInstalled() - fcoe was not installed - exiting"},
      {"text yes", true, L"yes", false, "IsFcoeInstalled() - fcoe was not installed - exiting"},
      {"leading blank", true, L" 1", false, "IsFcoeInstalled() - fcoe was not installed - exiting"},
      // The string read takes the DWORD's bytes as text, which is not "1".
      {"DWORD 1", false, nullptr, false, "IsFcoeInstalled() - fcoe was not installed - exiting"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.pszCase);
    CTovRegKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, kQora, true, false));
    // Removes the previous row's value, so that neither its type nor its text carries over. On the
    // first row there is nothing to delete, so the result is not checked.
    key.DeleteValue(L"InstalledQora_FCOE");
    if (row.bString) {
      ASSERT_TRUE(key.SetValue(L"InstalledQora_FCOE", CTovString(row.pszText), false));
    } else {
      // On a little-endian host the stored bytes are 01 00 00 00, while the character 1 is 0x31.
      ASSERT_TRUE(key.SetValue(L"InstalledQora_FCOE", DWORD{1}));
    }
    TraceFile::Instance().Mark();
    CHelper helper;
    EXPECT_EQ(helper.IsFcoeInstalled(), row.bExpected);
    if (row.pszLine != nullptr) {
      EXPECT_TRUE(Traced(row.pszLine));
    }
  }
}

TEST_F(HelperChecksTest, EachComponentReadsItsOwnValue) {
  // The three values cover three outcomes: text 1 for DCB, text 0 for iSCSI and no value for FCoE.
  // A missing value and a 0 both answer false but leave different trace lines.
  SetString(kQora, L"InstalledQora_DCB", L"1");
  SetString(kQora, L"InstalledQora_ISCSI", L"0");
  CHelper helper;
  EXPECT_TRUE(helper.IsDcbInstalled());
  EXPECT_FALSE(helper.IsFcoeInstalled());
  EXPECT_TRUE(Traced("IsFcoeInstalled() - Unable to open the Fcoe installation status registry value - exiting"));
  EXPECT_FALSE(helper.IsIscsiInstalled());
  EXPECT_TRUE(Traced("IsIscsiInstalled() - iSCSI was not installed - exiting"));
}

TEST_F(HelperChecksTest, MissingQoraKeyMeansNothingInstalled) {
  CHelper helper;
  EXPECT_FALSE(helper.IsDcbInstalled());
  EXPECT_FALSE(helper.IsFcoeInstalled());
  EXPECT_FALSE(helper.IsIscsiInstalled());
  for (const char* pszCheck : {"IsDcbInstalled", "IsFcoeInstalled", "IsIscsiInstalled"}) {
    EXPECT_TRUE(Traced(std::string(pszCheck) + "() - Unable to open the Qora registry key - exiting")) << pszCheck;
  }
}

TEST_F(HelperChecksTest, DebuggingNeedsTheDwordOne) {
  CHelper helper;
  EXPECT_FALSE(helper.IsDebugEnbled());  // no key at all

  // The text 1 that marks a component as installed is refused here, where a DWORD is required.
  SetString(kTov2, L"Debugging", L"1");
  TraceFile::Instance().Mark();
  EXPECT_FALSE(helper.IsDebugEnbled());
  EXPECT_TRUE(Traced("IsDebugEnbled() - Unable to open the debug registry value - exiting"));

  SetDword(kTov2, L"Debugging", 2);
  // Needed for the check that a line is absent, which must look only at what this call traced.
  TraceFile::Instance().Mark();
  EXPECT_FALSE(helper.IsDebugEnbled());
  EXPECT_FALSE(Traced("debugging is enabled"));

  SetDword(kTov2, L"Debugging", 1);
  EXPECT_TRUE(helper.IsDebugEnbled());
  EXPECT_TRUE(Traced("IsDebugEnbled() - debugging is enabled - exiting"));
}

TEST_F(HelperChecksTest, DebugSettingsAreReadOnlyWhileDebugging) {
  SetDword(kDebug, L"FcoE_RemoteBooted", 1);
  CHelper helper;
  // A marker that no setting holds. It separates the two failures: with debugging off the output
  // is left alone, with a missing setting it becomes 0.
  DWORD dwValue = 77;
  EXPECT_FALSE(helper.IsSettingDebugable(L"FcoE_RemoteBooted", dwValue));
  EXPECT_EQ(dwValue, 77u) << "output touched while debugging is off";
  EXPECT_TRUE(Traced("IsSettingDebugable() - debugging is not turned on - exiting"));

  SetDword(kTov2, L"Debugging", 1);
  // The name is given in lower case on purpose: the lookup finds the value regardless of case.
  EXPECT_TRUE(helper.IsSettingDebugable(L"fcoe_remotebooted", dwValue));
  EXPECT_EQ(dwValue, 1u);

  dwValue = 77;
  TraceFile::Instance().Mark();
  EXPECT_FALSE(helper.IsSettingDebugable(L"FcoE_RemotePageFile", dwValue));
  EXPECT_EQ(dwValue, 0u);
  EXPECT_TRUE(Traced("IsSettingDebugable() - Unable to open the debug registry value - exiting"));

  SetString(kDebug, L"FcoE_RemotePageFile", L"1");
  dwValue = 77;
  EXPECT_FALSE(helper.IsSettingDebugable(L"FcoE_RemotePageFile", dwValue));
  EXPECT_EQ(dwValue, 0u) << "a string setting is not a DWORD";
}

TEST_F(HelperChecksTest, SystemDcbAgentIsKnownByItsServiceScript) {
  fs::path initd = m_dir / "init.d";
  fs::create_directories(initd);
  // Points the helper at a scratch directory, so the result does not depend on the services of the
  // machine running the test.
  setenv("TOV_INITD_DIR", initd.c_str(), 1);
  CHelper helper;
  EXPECT_FALSE(helper.IsMicrosoftDcbInstalled());

  {
    // The enclosing block closes the stream, so the script is complete on disk before its
    // permissions are set.
    std::ofstream script(initd / "lldpad");
    script << "#!/bin/sh\nexit 3\n";
  }
  fs::permissions(initd / "lldpad", fs::perms::owner_all);
  // Installed but not running still counts: only the presence is asked.
  EXPECT_TRUE(helper.IsMicrosoftDcbInstalled());

  // Takes away only the execute permission; the file and its content stay.
  fs::permissions(initd / "lldpad", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(helper.IsMicrosoftDcbInstalled()) << "a script that cannot run is no service";
  // The environment belongs to the whole process, so a leftover value would reach later tests.
  unsetenv("TOV_INITD_DIR");
}

}  // namespace
}  // namespace helpertest
