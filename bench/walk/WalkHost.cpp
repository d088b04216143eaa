#include "bench/walk/WalkHost.h"

#include <dlfcn.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "FcoeAgent/TovFcoeRecords.h"

namespace fcoebench {

// The position is the nKind that Walk hands to Enumerate, and the benchmark's record check uses
// the same positions, so a reordering has to be made in all three places.
const std::array<const char*, kEnumerationCount> kEnumerationNames = {"HBAs",  "Fabrics", "Ports",     "Targets",
                                                                      "VLANs", "LUNs",    "Statistics"};

namespace {

// Every function the simulated vendor library counts: its exports and the
// SNIA functions behind its entry-point table.
constexpr const char* kVendorFunctions[] = {
    "HBA_RegisterLibraryV2",
    "HBA_LoadLibrary",
    "HBA_FreeLibrary",
    "HBA_GetVersion",
    "HBA_GetVendorLibraryAttributes",
    "HBA_GetNumberOfAdapters",
    "HBA_GetAdapterName",
    "HBA_OpenAdapter",
    "HBA_CloseAdapter",
    "HBA_GetAdapterAttributes",
    "HBA_GetAdapterPortAttributes",
    "HBA_GetDiscoveredPortAttributes",
    "HBA_GetPortAttributesByWWN",
    "HBA_GetPortStatistics",
    "HBA_GetFcpTargetMapping",
    "HBA_RefreshInformation",
    "HBA_SendScsiInquiry",
    "HBA_ScsiInquiryV2",
    "HBA_SendReadCapacity",
    "HBA_ScsiReadCapacityV2",
    "HBA_SendReportLUNs",
    "HBA_ScsiReportLUNsV2",
    "KAVEL_InitializeLibrary",
    "KAVEL_GetFCoEControllerInfo",
    "KAVEL_GetFCoEControllerHandle",
    "KAVEL_GetFCAndNICProperties",
    "KAVEL_GetFCPortList",
    "KAVEL_GetTargetList",
    "KAVEL_GetVlanIdList",
    "KAVEL_SendReadCapacity16",
    "KAVEL_RescanScsiBus",
    "KAVEL_GeneratePortWWN",
    "KAVEL_CreateVPort",
    "KAVEL_RemoveVPort",
};

// dlerror clears the pending message as it returns it and gives null when there is none, so this
// is to be called once, soon after the failure.
std::string LoaderError() {
  const char* pszError = dlerror();
  return pszError != nullptr ? pszError : "unknown loader error";
}

// Function is itself a pointer type. A missing symbol comes back as null, which Load tests before
// using the result.
template <typename Function>
Function Symbol(void* hLibrary, const char* pszName) {
  return reinterpret_cast<Function>(dlsym(hLibrary, pszName));
}

// Finds the line that starts with the field name and its colon. For "VmRSS:   5120 kB", stoull
// skips the blanks, stops at the unit and yields 5120. A field that is absent gives 0.
unsigned long long StatusField(const std::string& strStatus, const char* pszField) {
  std::istringstream lines(strStatus);
  std::string strLine;
  const std::string strPrefix = std::string(pszField) + ":";
  while (std::getline(lines, strLine)) {
    if (strLine.compare(0, strPrefix.size(), strPrefix) == 0) {
      return std::stoull(strLine.substr(strPrefix.size()));
    }
  }
  return 0;
}

}  // namespace

// Members are filled step by step, so after a failure some may already be set; the object is not
// usable until a call returns true.
bool CWalkHost::Load(const std::string& strAgentLibrary, const std::string& strCoreAgentLibrary,
                     std::string& strError) {
  // RTLD_NOW resolves the library's functions here, so a missing one fails the load and the first
  // timed walk does not pay for lazy binding.
  void* hAgent = dlopen(strAgentLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (hAgent == nullptr) {
    strError = LoaderError();
    return false;
  }
  auto pfnGetAgent = Symbol<PFN_GetFcoeAgent>(hAgent, "GetFcoeAgent");
  // A missing export and a null agent both end in the same error below.
  m_pAgent = pfnGetAgent != nullptr ? pfnGetAgent() : nullptr;
  if (m_pAgent == nullptr) {
    strError = "GetFcoeAgent gave no agent (is the key store set up?)";
    return false;
  }
  // The agent found the vendor library by its bare name; so do we.
  void* hVendor = dlopen("libkavelhapi.so", RTLD_NOW | RTLD_LOCAL);
  m_pfnGetCallCount = hVendor ? Symbol<KavelSim_GetCallCountFn>(hVendor, "KavelSim_GetCallCount") : nullptr;
  m_pfnResetCounters = hVendor ? Symbol<KavelSim_ResetCountersFn>(hVendor, "KavelSim_ResetCounters") : nullptr;
  if (m_pfnGetCallCount == nullptr || m_pfnResetCounters == nullptr) {
    strError = "the simulated vendor library's counters are not reachable: " + LoaderError();
    return false;
  }
  void* hCore = dlopen(strCoreAgentLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto pfnGetCore = hCore ? Symbol<PFN_GetCoreAgentPvt>(hCore, "GetCoreAgentPvt") : nullptr;
  m_pCoreAgent = pfnGetCore != nullptr ? pfnGetCore() : nullptr;
  if (m_pCoreAgent == nullptr) {
    strError = "the core agent library gave no interface: " + strCoreAgentLibrary;
    return false;
  }
  return true;
}

template <typename Record>
void CWalkHost::Enumerate(bool (CTovFcoeAgentIntf::*pfnEnumerate)(const CTovString&, std::vector<Record>&,
                                                                  TOV_LOCK_INFO*),
                          size_t nKind, WalkOutcome& outcome, std::vector<Record>* pKeep) {
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<Record> vecRecords;
    std::vector<Record>& vecInto = pKeep != nullptr ? *pKeep : vecRecords;
    if (!(m_pAgent->*pfnEnumerate)(m_strAllAdapters, vecInto, &m_lockInfo)) ++outcome.nFailedCalls;
    outcome.anRecords[nKind] += vecInto.size();
  }
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  outcome.adMs[nKind] += elapsed.count();
}

WalkOutcome CWalkHost::Walk(WalkRecords* pKeep) {
  WalkOutcome outcome;
  Enumerate(&CTovFcoeAgentIntf::EnumerateHBAs, 0, outcome, pKeep ? &pKeep->vecHBAs : nullptr);
  Enumerate(&CTovFcoeAgentIntf::EnumerateFabrics, 1, outcome, pKeep ? &pKeep->vecFabrics : nullptr);
  Enumerate(&CTovFcoeAgentIntf::EnumeratePorts, 2, outcome, pKeep ? &pKeep->vecPorts : nullptr);
  Enumerate(&CTovFcoeAgentIntf::EnumerateTargets, 3, outcome, pKeep ? &pKeep->vecTargets : nullptr);
  Enumerate(&CTovFcoeAgentIntf::EnumerateVLANs, 4, outcome, pKeep ? &pKeep->vecVLANs : nullptr);
  Enumerate(&CTovFcoeAgentIntf::EnumerateLUNs, 5, outcome, pKeep ? &pKeep->vecLUNs : nullptr);
  Enumerate(&CTovFcoeAgentIntf::EnumerateStatistics, 6, outcome, pKeep ? &pKeep->vecStatistics : nullptr);
  return outcome;
}

void CWalkHost::ResetVendorCounters() const { m_pfnResetCounters(); }

// Asks for each name in kVendorFunctions, so a function missing from that table would also be
// missing from the totals. The result keeps the table's order, and reading does not reset anything
// here.
std::vector<std::pair<std::string, unsigned long long>> CWalkHost::VendorCounters() const {
  std::vector<std::pair<std::string, unsigned long long>> vecCounts;
  for (const char* pszFunction : kVendorFunctions) {
    const unsigned long long ullCalls = m_pfnGetCallCount(pszFunction);
    if (ullCalls != 0) vecCounts.emplace_back(pszFunction, ullCalls);
  }
  return vecCounts;
}

// Total time divided by the rounds: 5 rounds in 10 ms give 2.0. The early return avoids dividing
// by zero, and an exception in one round discards the whole measurement.
double CWalkHost::CoreAgentMsPerEnumeration(int nRounds) {
  if (nRounds <= 0) return 0.0;
  const auto start = std::chrono::steady_clock::now();
  try {
    for (int i = 0; i < nRounds; ++i) {
      m_pCoreAgent->WaitForApplyDone(&m_lockInfo);
      m_pCoreAgent->WaitForApplyDone(&m_lockInfo);
      std::vector<CTovString> vecAdapters;
      m_pCoreAgent->EnumerateAdapters(&vecAdapters, &m_lockInfo);
      for (CTovString& strAdapter : vecAdapters) m_pCoreAgent->IsFcoeAdapter(&strAdapter);
    }
  } catch (...) {
    return 0.0;  // the core agent was told to throw; no figure then
  }
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / nRounds;
}

MemoryUse ReadMemoryUse() {
  std::ifstream in("/proc/self/status");
  std::stringstream text;
  // Both figures come from this single read, so they describe the same moment. If the file cannot
  // be opened the text stays empty and both become 0.
  text << in.rdbuf();
  const std::string strStatus = text.str();
  // The order must follow the members of MemoryUse, peak before current.
  return {StatusField(strStatus, "VmHWM"), StatusField(strStatus, "VmRSS")};
}

}  // namespace fcoebench
