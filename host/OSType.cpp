/*
 * Turns a version record and a processor architecture into one OS type code. The constructors fill
 * the record, either from the running system or from the caller's data, and the classification
 * methods only read it. GetOSType branches on the major version and leaves minor version, product
 * type and architecture to the Classify methods. Some of the yes/no questions compare its code,
 * while others look at the record directly.
 */
#include "host/OSType.h"

namespace {

using tov::platform::TOV_OSVERSIONINFOEXW;

constexpr std::uint32_t kVersionInfoSize = sizeof(TOV_OSVERSIONINFOEXW);

}  // namespace

COSType::COSType() {
  tov::platform::SystemInfo& info = tov::platform::GetSystemInfo();
  m_bNativeSystemInfo = info.GetNativeSystemInfo(m_si);
  m_osvi = {};
  // Set after the zeroing, which would clear it, and before GetVersion receives the record.
  m_osvi.dwOSVersionInfoSize = kVersionInfoSize;
  m_bVersionRead = info.GetVersion(m_osvi) ? 1 : 0;
}

COSType::COSType(const TOV_OSVERSIONINFOEXW& osvi, const tov::platform::TOV_SYSTEM_INFO* pSystemInfo, bool bVersionRead)
    : m_osvi(osvi), m_bNativeSystemInfo(pSystemInfo != nullptr), m_bVersionRead(bVersionRead ? 1 : 0) {
  // A version that was not read leaves the record as the failed call did:
  // zeroed apart from its size.
  if (!bVersionRead) m_osvi = {};
  // Written on both paths, so the size in the caller's record does not matter.
  m_osvi.dwOSVersionInfoSize = kVersionInfoSize;
  if (pSystemInfo != nullptr) m_si = *pSystemInfo;
}

// With no architecture read, both this and IsIA64 are false, and the classification takes its
// branches for neither.
bool COSType::IsX64() {
  return m_bNativeSystemInfo && m_si.wProcessorArchitecture == tov::platform::TOV_PROCESSOR_ARCHITECTURE_AMD64;
}

bool COSType::IsIA64() {
  return m_bNativeSystemInfo && m_si.wProcessorArchitecture == tov::platform::TOV_PROCESSOR_ARCHITECTURE_IA64;
}

bool COSType::IsWorkstation() { return m_osvi.wProductType == tov::platform::TOV_VER_NT_WORKSTATION; }

DWORD COSType::GetOSType() {
  if (!m_bVersionRead) return TOV_OS_UNKNOWN;
  switch (m_osvi.dwMajorVersion) {
    case 5:
      return ClassifyVersion5();
    case 6:
      return ClassifyVersion6();
    case 10:
      // Only 10.0 is recognised; 10.1, for example, gives TOV_OS_UNKNOWN.
      if (m_osvi.dwMinorVersion == 0)
        return ClassifyLater(TOV_OS_WINDOWS10, TOV_OS_WINDOWS10_X64, TOV_OS_SERVER2016_X64);
      break;
    default:
      break;
  }
  return TOV_OS_UNKNOWN;
}

// Rows 5.1 and 5.2 also require the NT platform.
DWORD COSType::ClassifyVersion5() {
  if (m_osvi.dwPlatformId != tov::platform::TOV_VER_PLATFORM_WIN32_NT) return TOV_OS_UNKNOWN;
  // 5.1 is decided without looking at product type or architecture.
  if (m_osvi.dwMinorVersion == 1) return TOV_OS_XP;
  if (m_osvi.dwMinorVersion != 2) return TOV_OS_UNKNOWN;
  if (IsWorkstation()) {
    if (IsX64()) return TOV_OS_XP_X64;
    // A 5.2 workstation exists here only as x64 or IA64, since 32-bit XP is 5.1.
    return IsIA64() ? TOV_OS_XP_IA64 : TOV_OS_UNKNOWN;
  }
  // Server rows name product types 2 and 3; any other type matches no row.
  if (m_osvi.wProductType != tov::platform::TOV_VER_NT_DOMAIN_CONTROLLER &&
      m_osvi.wProductType != tov::platform::TOV_VER_NT_SERVER) {
    return TOV_OS_UNKNOWN;
  }
  if (IsX64()) return TOV_OS_SERVER2003_X64;
  return IsIA64() ? TOV_OS_SERVER2003_IA64 : TOV_OS_SERVER2003;
}

DWORD COSType::ClassifyVersion6() {
  const bool bServer = m_osvi.wProductType == tov::platform::TOV_VER_NT_DOMAIN_CONTROLLER ||
                       m_osvi.wProductType == tov::platform::TOV_VER_NT_SERVER;
  switch (m_osvi.dwMinorVersion) {
    case 0:
      if (IsWorkstation()) return IsX64() ? TOV_OS_VISTA_X64 : TOV_OS_VISTA;
      if (!bServer) return TOV_OS_UNKNOWN;
      if (IsX64()) return TOV_OS_SERVER2008_X64;
      return IsIA64() ? TOV_OS_SERVER2008_IA64 : TOV_OS_SERVER2008;
    case 1:
      if (IsWorkstation()) return IsX64() ? TOV_OS_WINDOWS7_X64 : TOV_OS_WINDOWS7;
      // Unlike 6.0, every product type other than workstation counts as a server here, and there
      // is no 32-bit server code.
      if (IsX64()) return TOV_OS_SERVER2008R2_X64;
      return IsIA64() ? TOV_OS_SERVER2008R2_IA64 : TOV_OS_UNKNOWN;
    case 2:
      return ClassifyLater(TOV_OS_WINDOWS8, TOV_OS_WINDOWS8_X64, TOV_OS_SERVER2012_X64);
    case 3:
      return ClassifyLater(TOV_OS_WINDOWS81, TOV_OS_WINDOWS81_X64, TOV_OS_SERVER2012R2_X64);
    default:
      return TOV_OS_UNKNOWN;
  }
}

// The releases from 6.2 on tell workstation from server only on x64.
DWORD COSType::ClassifyLater(DWORD dwNotX64, DWORD dwWorkstation, DWORD dwServer) {
  // The architecture is tested first, so a 6.2 server that is not x64 gets TOV_OS_WINDOWS8, while
  // an x64 one gets TOV_OS_SERVER2012_X64.
  if (!IsX64()) return dwNotX64;
  return IsWorkstation() ? dwWorkstation : dwServer;
}

bool COSType::IsWindows7() {
  DWORD dwType = GetOSType();
  return dwType == TOV_OS_WINDOWS7 || dwType == TOV_OS_WINDOWS7_X64;
}

bool COSType::IsServer2008R2() {
  DWORD dwType = GetOSType();
  return dwType == TOV_OS_SERVER2008R2_X64 || dwType == TOV_OS_SERVER2008R2_IA64;
}

// Covers 6.2 only: the 6.3 codes, such as TOV_OS_WINDOWS81, give false.
bool COSType::IsWindows8Family() {
  DWORD dwType = GetOSType();
  return dwType == TOV_OS_WINDOWS8 || dwType == TOV_OS_WINDOWS8_X64 || dwType == TOV_OS_SERVER2012_X64;
}

// Reads the version record itself, so it answers even when GetOSType does
// not know the release (e.g. a major version above 10).
bool COSType::IsWindows8OrLater() {
  if (m_osvi.dwMajorVersion > 6) return true;
  if (m_osvi.dwMajorVersion == 6 && m_osvi.dwMinorVersion >= 2) return true;
  // GetOSType is virtual, so an override can still answer here. The base version returns these
  // codes only for 6.2, which the line above has already accepted.
  return IsWindows8Family();
}

// Server means any product type but workstation. An unread version given to the second constructor
// has major version 0 and gives false.
bool COSType::IsServer2012OrLater() { return IsWindows8OrLater() && !IsWorkstation(); }
