// COSType: which Windows release and processor architecture the agent runs on.
#pragma once

#include <cstdint>

#include "FcoeAgent/TovWinTypes.h"
#include "platform/SystemInfo.h"

// OS type codes of GetOSType; 0 = not recognised or the version was not read.
constexpr DWORD TOV_OS_UNKNOWN = 0;
constexpr DWORD TOV_OS_XP = 7;
constexpr DWORD TOV_OS_XP_IA64 = 8;
constexpr DWORD TOV_OS_XP_X64 = 9;
constexpr DWORD TOV_OS_SERVER2003 = 10;
constexpr DWORD TOV_OS_SERVER2003_IA64 = 11;
constexpr DWORD TOV_OS_SERVER2003_X64 = 12;
constexpr DWORD TOV_OS_VISTA = 13;
constexpr DWORD TOV_OS_VISTA_X64 = 14;
constexpr DWORD TOV_OS_SERVER2008 = 15;
constexpr DWORD TOV_OS_SERVER2008_X64 = 16;
constexpr DWORD TOV_OS_SERVER2008_IA64 = 17;
constexpr DWORD TOV_OS_WINDOWS7 = 18;
constexpr DWORD TOV_OS_WINDOWS7_X64 = 19;
constexpr DWORD TOV_OS_SERVER2008R2_X64 = 20;
constexpr DWORD TOV_OS_SERVER2008R2_IA64 = 21;
constexpr DWORD TOV_OS_WINDOWS8 = 22;
constexpr DWORD TOV_OS_WINDOWS8_X64 = 23;
constexpr DWORD TOV_OS_SERVER2012_X64 = 24;
constexpr DWORD TOV_OS_WINDOWS81 = 25;
constexpr DWORD TOV_OS_WINDOWS81_X64 = 26;
constexpr DWORD TOV_OS_SERVER2012R2_X64 = 27;
constexpr DWORD TOV_OS_WINDOWS10 = 28;
constexpr DWORD TOV_OS_WINDOWS10_X64 = 29;
constexpr DWORD TOV_OS_SERVER2016_X64 = 30;

// Reads the version once, in the constructor; create one on the stack where
// needed. The Linux answers are described in docs/host.md.
class COSType {
 public:
  // Reads the running system through tov::platform::GetSystemInfo().
  COSType();
  // Classifies the records given (pSystemInfo null = no architecture known).
  COSType(const tov::platform::TOV_OSVERSIONINFOEXW& osvi, const tov::platform::TOV_SYSTEM_INFO* pSystemInfo,
          bool bVersionRead);
  virtual ~COSType() = default;

  virtual DWORD GetOSType();

  bool IsX64();
  bool IsIA64();
  bool IsWorkstation();
  bool IsWindows7();
  bool IsServer2008R2();
  bool IsWindows8Family();
  bool IsWindows8OrLater();
  bool IsServer2012OrLater();

 private:
  DWORD ClassifyVersion5();
  DWORD ClassifyVersion6();
  DWORD ClassifyLater(DWORD dwNotX64, DWORD dwWorkstation, DWORD dwServer);

  tov::platform::TOV_OSVERSIONINFOEXW m_osvi{};
  // Set when the architecture was read into m_si (Windows keeps the
  // GetNativeSystemInfo pointer here; Linux always has uname).
  bool m_bNativeSystemInfo = false;
  tov::platform::TOV_SYSTEM_INFO m_si{};
  BOOL m_bVersionRead = 0;
};
