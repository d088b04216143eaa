// Linux has no Windows version: the probe reports a fixed version record (see
// docs/host.md) and the machine's real architecture from uname(2).
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

#include "platform/KeptForProcess.h"
#include "platform/SystemInfo.h"

namespace tov::platform {
namespace {

// A Linux host running the agent is treated as a current server release.
constexpr std::uint32_t kReportedMajor = 10;
constexpr std::uint32_t kReportedMinor = 0;

// Keeps at most 127 bytes, so the terminator fits even when the release text is longer. Going
// through unsigned char makes a byte such as 0xE9 become 0x00E9; a signed char would be
// sign-extended to 0xFFE9.
void CopyRelease(const char* pszRelease, char16_t (&szOut)[128]) {
  size_t i = 0;
  for (; i + 1 < 128 && pszRelease[i] != '\0'; ++i) szOut[i] = static_cast<unsigned char>(pszRelease[i]);
  szOut[i] = u'\0';
}

class PosixSystemInfo final : public SystemInfo {
 public:
  // On failure the caller's record is left untouched. On success only the fields assigned here
  // change, and the kernel release text travels in szCSDVersion.
  bool GetVersion(TOV_OSVERSIONINFOEXW& osvi) override {
    utsname uts{};
    if (uname(&uts) != 0) return false;
    osvi.dwMajorVersion = kReportedMajor;
    osvi.dwMinorVersion = kReportedMinor;
    osvi.dwBuildNumber = 0;
    osvi.dwPlatformId = TOV_VER_PLATFORM_WIN32_NT;
    CopyRelease(uts.release, osvi.szCSDVersion);
    osvi.wProductType = TOV_VER_NT_SERVER;
    return true;
  }

  bool GetNativeSystemInfo(TOV_SYSTEM_INFO& si) override {
    utsname uts{};
    if (uname(&uts) != 0) return false;
    // Cleared only once uname has succeeded, so fields not set below read as zero.
    si = {};
    si.wProcessorArchitecture = ArchitectureFromMachine(uts.machine);
    // sysconf returns -1 when it cannot tell; both values are then reported as 0 instead of
    // wrapping to a huge unsigned number.
    long nPage = sysconf(_SC_PAGESIZE);
    long nCpus = sysconf(_SC_NPROCESSORS_ONLN);
    si.dwPageSize = nPage > 0 ? static_cast<std::uint32_t>(nPage) : 0;
    si.dwNumberOfProcessors = nCpus > 0 ? static_cast<std::uint32_t>(nCpus) : 0;
    return true;
  }
};

}  // namespace

std::uint16_t ArchitectureFromMachine(const char* pszMachine) {
  struct Row {
    const char* pszMachine;
    std::uint16_t wArchitecture;
  };
  static constexpr Row kRows[] = {
      {"x86_64", TOV_PROCESSOR_ARCHITECTURE_AMD64}, {"amd64", TOV_PROCESSOR_ARCHITECTURE_AMD64},
      {"ia64", TOV_PROCESSOR_ARCHITECTURE_IA64},    {"aarch64", TOV_PROCESSOR_ARCHITECTURE_ARM64},
      {"arm64", TOV_PROCESSOR_ARCHITECTURE_ARM64},  {"i386", TOV_PROCESSOR_ARCHITECTURE_INTEL},
      {"i486", TOV_PROCESSOR_ARCHITECTURE_INTEL},   {"i586", TOV_PROCESSOR_ARCHITECTURE_INTEL},
      {"i686", TOV_PROCESSOR_ARCHITECTURE_INTEL},
  };
  if (pszMachine == nullptr) return TOV_PROCESSOR_ARCHITECTURE_UNKNOWN;
  // Exact, case-sensitive matches come before the prefix test below: "arm64" also starts with
  // "arm" and would otherwise be reported as 32-bit ARM.
  for (const Row& row : kRows) {
    if (std::strcmp(row.pszMachine, pszMachine) == 0) return row.wArchitecture;
  }
  // Catches names with a version suffix, such as "armv7l".
  if (std::strncmp(pszMachine, "arm", 3) == 0) return TOV_PROCESSOR_ARCHITECTURE_ARM;
  return TOV_PROCESSOR_ARCHITECTURE_UNKNOWN;
}

SystemInfo& GetSystemInfo() {
  // Initialised once, on the first call, even when several threads arrive together.
  static auto* pInfo = KeptForProcess(new PosixSystemInfo());
  return *pInfo;
}

}  // namespace tov::platform
