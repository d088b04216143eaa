// Operating system version and processor architecture.
#pragma once

#include <cstdint>

namespace tov::platform {

// Version record in the layout of the Windows OSVERSIONINFOEXW (284 bytes;
// the service-pack text is UTF-16 as there).
struct TOV_OSVERSIONINFOEXW {
  std::uint32_t dwOSVersionInfoSize;
  std::uint32_t dwMajorVersion;
  std::uint32_t dwMinorVersion;
  std::uint32_t dwBuildNumber;
  std::uint32_t dwPlatformId;
  char16_t szCSDVersion[128];
  std::uint16_t wServicePackMajor;
  std::uint16_t wServicePackMinor;
  std::uint16_t wSuiteMask;
  std::uint8_t wProductType;
  std::uint8_t wReserved;
};
static_assert(sizeof(TOV_OSVERSIONINFOEXW) == 284);

// The part of the Windows SYSTEM_INFO that the agent reads.
struct TOV_SYSTEM_INFO {
  std::uint16_t wProcessorArchitecture;
  std::uint16_t wReserved;
  std::uint32_t dwPageSize;
  std::uint32_t dwNumberOfProcessors;
};

constexpr std::uint32_t TOV_VER_PLATFORM_WIN32_NT = 2;
constexpr std::uint8_t TOV_VER_NT_WORKSTATION = 1;
constexpr std::uint8_t TOV_VER_NT_DOMAIN_CONTROLLER = 2;
constexpr std::uint8_t TOV_VER_NT_SERVER = 3;
constexpr std::uint16_t TOV_PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr std::uint16_t TOV_PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr std::uint16_t TOV_PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr std::uint16_t TOV_PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr std::uint16_t TOV_PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr std::uint16_t TOV_PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // Fills the record (its size field is left as the caller set it); false
  // when the version cannot be read.
  virtual bool GetVersion(TOV_OSVERSIONINFOEXW& osvi) = 0;
  // False when the machine's architecture cannot be read.
  virtual bool GetNativeSystemInfo(TOV_SYSTEM_INFO& si) = 0;
};

SystemInfo& GetSystemInfo();

// Maps a uname(2) machine name ("x86_64", "aarch64", ...) to a Windows
// processor architecture code; unknown names give ..._UNKNOWN.
std::uint16_t ArchitectureFromMachine(const char* pszMachine);

}  // namespace tov::platform
