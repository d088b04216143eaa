// The OS probe on RtlGetVersion and GetNativeSystemInfo under Wine: the
// Windows version Wine reports is set for this program alone
// (HKCU\Software\Wine\AppDefaults\<program>\Version) and takes effect in the
// next process, so each row runs the probe in a helper process of its own.
#include <gtest/gtest.h>

#include <string>

#include "host/OSType.h"
#include "tests/windows/ChildProcess.h"

namespace {

int ProbeOSType(const std::vector<std::wstring>& /*vecArgs*/) { return static_cast<int>(COSType().GetOSType()); }
const bool kProbeRole = wintest::RegisterChildRole(L"ostype", ProbeOSType);

std::wstring AppDefaultsKey() {
  wchar_t szPath[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, szPath, MAX_PATH);
  std::wstring strPath = szPath;
  return L"Software\\Wine\\AppDefaults\\" + strPath.substr(strPath.find_last_of(L'\\') + 1);
}

// Sets the version Wine reports to this program; removed again at the end.
class WineVersion {
 public:
  ~WineVersion() { RegDeleteTreeW(HKEY_CURRENT_USER, AppDefaultsKey().c_str()); }
  bool Set(const std::wstring& strVersion) {
    HKEY hKey = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, AppDefaultsKey().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const LONG lResult = RegSetValueExW(hKey, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(strVersion.c_str()),
                                        static_cast<DWORD>((strVersion.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(hKey);
    return lResult == ERROR_SUCCESS;
  }
};

// Wine 8 reports 6.1 as a server for "win7" and as a workstation for
// "win2008r2" (RtlGetVersion's wProductType 3 and 1): those two names give
// the other one's row.
TEST(WindowsOSType, EachVersionWineReportsGivesItsRowOfTheTable) {
  const struct {
    const wchar_t* pszWineVersion;
    DWORD dwExpected;
  } kRows[] = {
      {L"winxp64", TOV_OS_XP_X64},         {L"win2003", TOV_OS_SERVER2003_X64}, {L"vista", TOV_OS_VISTA_X64},
      {L"win2008", TOV_OS_SERVER2008_X64}, {L"win2008r2", TOV_OS_WINDOWS7_X64}, {L"win7", TOV_OS_SERVER2008R2_X64},
      {L"win8", TOV_OS_WINDOWS8_X64},      {L"win81", TOV_OS_WINDOWS81_X64},    {L"win10", TOV_OS_WINDOWS10_X64},
  };
  WineVersion version;
  for (const auto& row : kRows) {
    ASSERT_TRUE(version.Set(row.pszWineVersion));
    wintest::ChildProcess probe(L"ostype", {});
    ASSERT_TRUE(probe.Started());
    EXPECT_EQ(probe.Wait(wintest::kChildWaitMs), row.dwExpected) << row.pszWineVersion;
  }
}

TEST(WindowsOSType, TheMachineIsReadAsX64) {
  tov::platform::TOV_SYSTEM_INFO si{};
  ASSERT_TRUE(tov::platform::GetSystemInfo().GetNativeSystemInfo(si));
  EXPECT_EQ(si.wProcessorArchitecture, tov::platform::TOV_PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_GT(si.dwNumberOfProcessors, 0u);
  EXPECT_TRUE(COSType().IsX64());
}

}  // namespace
