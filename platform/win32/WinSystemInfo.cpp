#include <windows.h>

#include <cstring>

#include "platform/KeptForProcess.h"
#include "platform/SystemInfo.h"

namespace tov::platform {
namespace {

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
static_assert(sizeof(OSVERSIONINFOEXW) == sizeof(TOV_OSVERSIONINFOEXW));

// RtlGetVersion tells the true version; GetVersionEx would answer with the
// version the program's manifest claims to know.
class WinSystemInfo final : public SystemInfo {
 public:
  bool GetVersion(TOV_OSVERSIONINFOEXW& osvi) override {
    HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    if (hNtdll == nullptr) return false;
    auto pfnGetVersion =
        reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(hNtdll, "RtlGetVersion")));
    if (pfnGetVersion == nullptr) return false;
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (pfnGetVersion(&info) != 0) return false;
    osvi.dwMajorVersion = info.dwMajorVersion;
    osvi.dwMinorVersion = info.dwMinorVersion;
    osvi.dwBuildNumber = info.dwBuildNumber;
    osvi.dwPlatformId = info.dwPlatformId;
    std::memcpy(osvi.szCSDVersion, info.szCSDVersion, sizeof(osvi.szCSDVersion));
    osvi.wServicePackMajor = info.wServicePackMajor;
    osvi.wServicePackMinor = info.wServicePackMinor;
    osvi.wSuiteMask = info.wSuiteMask;
    osvi.wProductType = info.wProductType;
    osvi.wReserved = info.wReserved;
    return true;
  }

  bool GetNativeSystemInfo(TOV_SYSTEM_INFO& si) override {
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    si.wProcessorArchitecture = info.wProcessorArchitecture;
    si.wReserved = 0;
    si.dwPageSize = info.dwPageSize;
    si.dwNumberOfProcessors = info.dwNumberOfProcessors;
    return true;
  }
};

}  // namespace

SystemInfo& GetSystemInfo() {
  static auto* pInfo = KeptForProcess(new WinSystemInfo());
  return *pInfo;
}

}  // namespace tov::platform
