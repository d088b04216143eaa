// CWalkHost: the benchmark's host side. Loads the agent library with dlopen
// as a management host does, walks the seven enumerations over every
// adapter, and reads the simulated vendor library's call counters.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "FcoeAgent/FcoeAgentIntf.h"
#include "FcoeAgent/TovCoreAgentPvt.h"
#include "bench/walk/WalkRecords.h"
#include "testbed/kavelhapi/KavelSim.h"

namespace fcoebench {

constexpr size_t kEnumerationCount = 7;
// Record kinds in walk order.
extern const std::array<const char*, kEnumerationCount> kEnumerationNames;

struct WalkOutcome {
  std::array<size_t, kEnumerationCount> anRecords{};
  std::array<double, kEnumerationCount> adMs{};  // time of each enumeration
  unsigned nFailedCalls = 0;                     // enumerations that returned false
};

class CWalkHost {
 public:
  CWalkHost() = default;
  CWalkHost(const CWalkHost&) = delete;
  CWalkHost& operator=(const CWalkHost&) = delete;

  // Loads the agent and takes it from GetFcoeAgent, then binds the vendor
  // library the agent loaded (by the same bare name, so the loader hands
  // back the same copy) and the core agent library. False with a reason
  // when any step fails. The libraries stay loaded until the process ends.
  bool Load(const std::string& strAgentLibrary, const std::string& strCoreAgentLibrary, std::string& strError);

  // One walk: each of the seven enumerations with an empty adapter name
  // (every FCoE adapter), each into a vector of its own that is freed
  // inside the timed part, as a host's would be; with pKeep, into its
  // vectors instead, which are kept.
  WalkOutcome Walk(WalkRecords* pKeep = nullptr);

  void ResetVendorCounters() const;
  // Calls per vendor-library function since the last reset; functions
  // that were not called are left out.
  std::vector<std::pair<std::string, unsigned long long>> VendorCounters() const;

  // Milliseconds the core agent needs for the calls one enumeration makes
  // of it (two apply waits, the adapter list, one FCoE check per adapter),
  // averaged over nRounds. The testbed core agent reads the topology file
  // afresh on each call, so this share grows with the file.
  double CoreAgentMsPerEnumeration(int nRounds);

 private:
  template <typename Record>
  void Enumerate(bool (CTovFcoeAgentIntf::*pfnEnumerate)(const CTovString&, std::vector<Record>&, TOV_LOCK_INFO*),
                 size_t nKind, WalkOutcome& outcome, std::vector<Record>* pKeep);

  CTovFcoeAgentIntf* m_pAgent = nullptr;
  CTovCoreAgentPvt* m_pCoreAgent = nullptr;
  KavelSim_GetCallCountFn m_pfnGetCallCount = nullptr;
  KavelSim_ResetCountersFn m_pfnResetCounters = nullptr;
  TOV_LOCK_INFO m_lockInfo{0xBE4C, 0, 0};
  CTovString m_strAllAdapters;
};

// Peak and current resident set of this process in KiB (VmHWM, VmRSS of
// /proc/self/status); 0 when unknown.
struct MemoryUse {
  unsigned long long ullPeakKiB = 0;
  unsigned long long ullCurrentKiB = 0;
};
MemoryUse ReadMemoryUse();

}  // namespace fcoebench
