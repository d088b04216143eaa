/*
 * Checks how COSType turns version numbers, platform id, product type and processor architecture
 * into a release code and yes/no answers. Tables of releases pass through MakeOSType, which fills
 * the two system structures and builds the object from them, so those tests give the same result
 * on any host. The last test instead uses the default constructor and compares it with what uname
 * reports. The tests share only constant tables and can run in any order.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstring>

#include "host/OSType.h"

namespace {

using tov::platform::TOV_OSVERSIONINFOEXW;
using tov::platform::TOV_SYSTEM_INFO;

enum Arch { kNoNativeInfo, kX86, kX64, kIA64 };

struct Release {
  const char* pszName;
  DWORD dwMajor;
  DWORD dwMinor;
  DWORD dwPlatform;
  BYTE bProductType;
  Arch eArch;
  DWORD dwExpected;
};

// Builds the object from one table row. Both structures start zeroed, so fields that a row does
// not name are 0 on every call. Passing false for bVersionRead keeps the row's numbers in place
// but marks them as not read.
COSType MakeOSType(const Release& release, bool bVersionRead = true) {
  TOV_OSVERSIONINFOEXW osvi{};
  osvi.dwMajorVersion = release.dwMajor;
  osvi.dwMinorVersion = release.dwMinor;
  osvi.dwPlatformId = release.dwPlatform;
  osvi.wProductType = release.bProductType;
  TOV_SYSTEM_INFO si{};
  switch (release.eArch) {
    case kX64:
      si.wProcessorArchitecture = tov::platform::TOV_PROCESSOR_ARCHITECTURE_AMD64;
      break;
    case kIA64:
      si.wProcessorArchitecture = tov::platform::TOV_PROCESSOR_ARCHITECTURE_IA64;
      break;
    case kX86:
    case kNoNativeInfo:
      si.wProcessorArchitecture = tov::platform::TOV_PROCESSOR_ARCHITECTURE_INTEL;
      break;
  }
  // For kNoNativeInfo a null pointer is passed, so the INTEL value set in the switch never reaches
  // COSType.
  return COSType(osvi, release.eArch == kNoNativeInfo ? nullptr : &si, bVersionRead);
}

constexpr DWORD NT = 2;
// Rows with DC expect server codes just as rows with SRV do; only WS makes a workstation.
constexpr BYTE WS = 1, DC = 2, SRV = 3;

// Each row of the classification, and the boundaries between rows.
const Release kReleases[] = {
    {"XP", 5, 1, NT, WS, kX86, 7},
    {"XP on a non-NT platform", 5, 1, 1, WS, kX86, 0},
    {"XP x64", 5, 2, NT, WS, kX64, 9},
    {"XP IA-64", 5, 2, NT, WS, kIA64, 8},
    {"5.2 workstation x86", 5, 2, NT, WS, kX86, 0},
    {"Server 2003", 5, 2, NT, SRV, kX86, 10},
    {"Server 2003 DC IA-64", 5, 2, NT, DC, kIA64, 11},
    {"Server 2003 x64", 5, 2, NT, SRV, kX64, 12},
    {"5.2 unknown product type", 5, 2, NT, 0, kX64, 0},
    {"5.0", 5, 0, NT, WS, kX86, 0},
    {"Vista", 6, 0, NT, WS, kX86, 13},
    {"Vista on IA-64", 6, 0, NT, WS, kIA64, 13},
    {"Vista x64", 6, 0, NT, WS, kX64, 14},
    {"Server 2008", 6, 0, NT, SRV, kX86, 15},
    {"Server 2008 x64", 6, 0, NT, DC, kX64, 16},
    {"Server 2008 IA-64", 6, 0, NT, SRV, kIA64, 17},
    {"Windows 7", 6, 1, NT, WS, kX86, 18},
    {"Windows 7 x64", 6, 1, NT, WS, kX64, 19},
    {"Server 2008 R2", 6, 1, NT, SRV, kX64, 20},
    {"Server 2008 R2 IA-64", 6, 1, NT, SRV, kIA64, 21},
    {"6.1 server x86", 6, 1, NT, SRV, kX86, 0},
    {"Windows 8 x86", 6, 2, NT, WS, kX86, 22},
    {"Server 2012 without native info", 6, 2, NT, SRV, kNoNativeInfo, 22},
    {"Windows 8 x64", 6, 2, NT, WS, kX64, 23},
    {"Server 2012", 6, 2, NT, SRV, kX64, 24},
    {"Windows 8.1 x86", 6, 3, NT, WS, kX86, 25},
    {"Windows 8.1 x64", 6, 3, NT, WS, kX64, 26},
    {"Server 2012 R2", 6, 3, NT, SRV, kX64, 27},
    {"6.4", 6, 4, NT, SRV, kX64, 0},
    {"Windows 10 x86", 10, 0, NT, WS, kX86, 28},
    {"Windows 10", 10, 0, NT, WS, kX64, 29},
    {"Server 2016", 10, 0, NT, SRV, kX64, 30},
    {"10.1", 10, 1, NT, SRV, kX64, 0},
    {"11.0", 11, 0, NT, SRV, kX64, 0},
};

// Architecture can decide whether a release is known at all: a 5.2 workstation gives 9 on x64 and
// 8 on IA-64, but 0 on x86. A 6.0 workstation on IA-64 instead shares code 13 with x86.
TEST(OSTypeTest, ClassifiesEveryRowOfTheTable) {
  for (const Release& release : kReleases) {
    COSType os = MakeOSType(release);
    EXPECT_EQ(os.GetOSType(), release.dwExpected) << release.pszName;
  }
}

TEST(OSTypeTest, VersionNotReadGivesUnknownAndZeroedAnswers) {
  // The row is a complete Server 2016 that would otherwise give 30, so the unknown result can only
  // come from the false flag.
  COSType os = MakeOSType({"Server 2016", 10, 0, NT, SRV, kX64, 30}, false);
  EXPECT_EQ(os.GetOSType(), TOV_OS_UNKNOWN);
  EXPECT_FALSE(os.IsWindows8OrLater());
  EXPECT_FALSE(os.IsServer2012OrLater());
  EXPECT_FALSE(os.IsWorkstation());
  EXPECT_TRUE(os.IsX64());  // the architecture is read on its own
}

TEST(OSTypeTest, ArchitectureTestsNeedNativeSystemInfo) {
  // Only the architecture answers are checked here, so the expected code of 0 in these rows plays
  // no part.
  COSType without = MakeOSType({"", 10, 0, NT, SRV, kNoNativeInfo, 0});
  EXPECT_FALSE(without.IsX64());
  EXPECT_FALSE(without.IsIA64());
  COSType ia64 = MakeOSType({"", 6, 0, NT, SRV, kIA64, 0});
  EXPECT_TRUE(ia64.IsIA64());
  EXPECT_FALSE(ia64.IsX64());
}

// One release with the answer expected from each predicate. The dwExpected inside the nested
// release is not compared, which is why the rows leave it 0.
struct Predicates {
  const char* pszName;
  Release release;
  bool bWindows7, bServer2008R2, bWindows8Family, bWindows8OrLater, bServer2012OrLater;
};

// The family flag covers 6.2 alone, workstation and server alike, while the "or later" flags go on
// upwards. Server 2012 R2, at 6.3, is thus outside the family but still counts as 8 or later.
const Predicates kPredicates[] = {
    {"Server 2016", {"", 10, 0, NT, SRV, kX64, 0}, false, false, false, true, true},
    {"Windows 10", {"", 10, 0, NT, WS, kX64, 0}, false, false, false, true, false},
    {"Server 2012 R2", {"", 6, 3, NT, SRV, kX64, 0}, false, false, false, true, true},
    {"Server 2012", {"", 6, 2, NT, SRV, kX64, 0}, false, false, true, true, true},
    {"Windows 8 x86", {"", 6, 2, NT, WS, kX86, 0}, false, false, true, true, false},
    {"Server 2008 R2", {"", 6, 1, NT, SRV, kX64, 0}, false, true, false, false, false},
    {"Windows 7 x86", {"", 6, 1, NT, WS, kX86, 0}, true, false, false, false, false},
    {"Windows 7 x64", {"", 6, 1, NT, WS, kX64, 0}, true, false, false, false, false},
    {"Server 2003", {"", 5, 2, NT, SRV, kX86, 0}, false, false, false, false, false},
    // A release newer than the table is still "8 or later".
    {"11.0 server", {"", 11, 0, NT, SRV, kX64, 0}, false, false, false, true, true},
};

TEST(OSTypeTest, ReleasePredicates) {
  for (const Predicates& row : kPredicates) {
    COSType os = MakeOSType(row.release);
    EXPECT_EQ(os.IsWindows7(), row.bWindows7) << row.pszName;
    EXPECT_EQ(os.IsServer2008R2(), row.bServer2008R2) << row.pszName;
    EXPECT_EQ(os.IsWindows8Family(), row.bWindows8Family) << row.pszName;
    EXPECT_EQ(os.IsWindows8OrLater(), row.bWindows8OrLater) << row.pszName;
    EXPECT_EQ(os.IsServer2012OrLater(), row.bServer2012OrLater) << row.pszName;
  }
}

TEST(OSTypeTest, MachineNamesMapToArchitectures) {
  struct Row {
    const char* pszMachine;
    std::uint16_t wExpected;
  };
  const Row kRows[] = {
      {"x86_64", tov::platform::TOV_PROCESSOR_ARCHITECTURE_AMD64},
      {"ia64", tov::platform::TOV_PROCESSOR_ARCHITECTURE_IA64},
      {"aarch64", tov::platform::TOV_PROCESSOR_ARCHITECTURE_ARM64},
      {"i686", tov::platform::TOV_PROCESSOR_ARCHITECTURE_INTEL},
      {"armv7l", tov::platform::TOV_PROCESSOR_ARCHITECTURE_ARM},
      {"riscv64", tov::platform::TOV_PROCESSOR_ARCHITECTURE_UNKNOWN},
      {"", tov::platform::TOV_PROCESSOR_ARCHITECTURE_UNKNOWN},
  };
  // An empty name and a machine outside the known set both give the UNKNOWN value rather than
  // falling back to INTEL.
  for (const Row& row : kRows) {
    EXPECT_EQ(tov::platform::ArchitectureFromMachine(row.pszMachine), row.wExpected) << row.pszMachine;
  }
}

// The running machine is reported as a current server release on its real
// architecture, so only an x86_64 host is "x64".
TEST(OSTypeTest, RunningSystemIsACurrentServer) {
  utsname uts{};
  // The expected values below depend on uts.machine, so the test stops here if uname fails.
  ASSERT_EQ(uname(&uts), 0);
  const bool bX64 = std::strcmp(uts.machine, "x86_64") == 0;
  COSType os;
  EXPECT_EQ(os.IsX64(), bX64);
  EXPECT_FALSE(os.IsWorkstation());
  EXPECT_TRUE(os.IsServer2012OrLater());
  // On a host that is not x86_64 the expected code is TOV_OS_WINDOWS10, even though IsWorkstation
  // must be false there as well.
  EXPECT_EQ(os.GetOSType(), bX64 ? TOV_OS_SERVER2016_X64 : TOV_OS_WINDOWS10);
}

}  // namespace
