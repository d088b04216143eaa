// The seven enumerations: each visits the requested adapters and appends
// one record per item to the caller's vector, which it never clears.
#include <algorithm>
#include <functional>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovFcoeRecords.h"
#include "FcoeAgent/TovTraceScope.h"
#include "agent/FcoeAgentWin.h"
#include "model/FcoeFabric.h"
#include "model/FcoeHBA.h"
#include "model/FcoeLUN.h"
#include "model/FcoePort.h"
#include "model/FcoeTarget.h"
#include "model/FcoeVLAN.h"

namespace {

// Appends the record of every item whose record can be read; an item that
// fails is skipped and does not fail the enumeration.
template <typename Item, typename Record>
void AppendRecords(const std::vector<std::shared_ptr<Item>>& vecItems, std::vector<Record>& vecOut) {
  // Grown geometrically, as push_back would, but once per adapter.
  const size_t nNeeded = vecOut.size() + vecItems.size();
  if (vecOut.capacity() < nNeeded) vecOut.reserve(std::max(nNeeded, 2 * vecOut.capacity()));
  for (const std::shared_ptr<Item>& spItem : vecItems) {
    // Read straight into the caller's vector: no record is copied twice.
    // A record that cannot be read whole (false, or no memory) is taken out.
    vecOut.emplace_back();
    bool bRead = false;
    try {
      bRead = spItem && spItem->Get(vecOut.back());
    } catch (...) {
      vecOut.pop_back();
      throw;
    }
    if (!bRead) vecOut.pop_back();
  }
}

// The HBA-level query of one enumeration, followed by the per-item reads.
template <typename Item, typename Record>
std::function<bool(CTovFcoeHBA&)> ListAndAppend(bool (CTovFcoeHBA::*pfnList)(std::vector<std::shared_ptr<Item>>&),
                                                std::vector<Record>& vecOut) {
  return [pfnList, &vecOut](CTovFcoeHBA& hba) {
    std::vector<std::shared_ptr<Item>> vecItems;
    if (!(hba.*pfnList)(vecItems)) {
      return false;
    }
    AppendRecords(vecItems, vecOut);
    return true;
  };
}

}  // namespace

bool CTovFcoeAgentWin::WalkAdapters(const wchar_t* pszOperation, const CTovString& strAdapter, TOV_LOCK_INFO* pLockInfo,
                                    const wchar_t* pszFailure, const std::function<bool(CTovFcoeHBA&)>& fnVisit) {
  bool bResult = true;
  CTovTraceScope trace(pszOperation, &bResult);
  WaitForApplyDone(pLockInfo);
  std::vector<CTovString> vecAdapters;
  if (strAdapter.IsEmpty()) {
    if (!GetAdaptersThatSupportFCOE(vecAdapters, pLockInfo)) {
      g_TovDebug.Print(L"Unable to retrieve adapter list!");
      bResult = false;
    }
  } else {
    vecAdapters.push_back(strAdapter);
  }
  for (const CTovString& strName : vecAdapters) {
    if (!VisitAdapter(strName, pszFailure, fnVisit)) {
      bResult = false;
    }
  }
  return bResult;
}

bool CTovFcoeAgentWin::VisitAdapter(const CTovString& strName, const wchar_t* pszFailure,
                                    const std::function<bool(CTovFcoeHBA&)>& fnVisit) {
  // Nothing may escape to the host: a failure to build the adapter's objects
  // counts as that adapter failing, and the walk goes on.
  try {
    if (!fnVisit(*GetHBAObject(strName))) {
      g_TovDebug.Print(pszFailure, static_cast<const wchar_t*>(strName));
      return false;
    }
    return true;
  } catch (...) {
    g_TovDebug.Print(L"CTovFcoeAgentWin - exception while reading adapter %s", static_cast<const wchar_t*>(strName));
    return false;
  }
}

bool CTovFcoeAgentWin::EnumerateHBAs(const CTovString& strAdapter, std::vector<TOV_FCOE_HBA>& vecHBA,
                                     TOV_LOCK_INFO* pLockInfo) {
  return WalkAdapters(L"CTovFcoeAgentWin::EnumerateHBAs", strAdapter, pLockInfo, L"Unable to get the HBA for %s",
                      [&vecHBA](CTovFcoeHBA& hba) {
                        TOV_FCOE_HBA record;
                        if (!hba.GetHBA(record)) {
                          return false;
                        }
                        vecHBA.push_back(record);
                        return true;
                      });
}

bool CTovFcoeAgentWin::EnumerateFabrics(const CTovString& strAdapter, std::vector<TOV_FCOE_FABRIC>& vecFabric,
                                        TOV_LOCK_INFO* pLockInfo) {
  return WalkAdapters(L"CTovFcoeAgentWin::EnumerateFabrics", strAdapter, pLockInfo, L"Unable to get the fabrics for %s",
                      ListAndAppend(&CTovFcoeHBA::GetFabrics, vecFabric));
}

bool CTovFcoeAgentWin::EnumeratePorts(const CTovString& strAdapter, std::vector<TOV_FCOE_PORT>& vecPort,
                                      TOV_LOCK_INFO* pLockInfo) {
  return WalkAdapters(L"CTovFcoeAgentWin::EnumeratePorts", strAdapter, pLockInfo, L"Unable to get the ports for %s",
                      ListAndAppend(&CTovFcoeHBA::GetPorts, vecPort));
}

bool CTovFcoeAgentWin::EnumerateTargets(const CTovString& strAdapter, std::vector<TOV_FCOE_TARGET>& vecTarget,
                                        TOV_LOCK_INFO* pLockInfo) {
  // The HBA gathers its targets over its fabrics, hence the fabric line.
  return WalkAdapters(L"CTovFcoeAgentWin::EnumerateTargets", strAdapter, pLockInfo, L"Unable to get the fabrics for %s",
                      ListAndAppend(&CTovFcoeHBA::GetTargets, vecTarget));
}

bool CTovFcoeAgentWin::EnumerateVLANs(const CTovString& strAdapter, std::vector<TOV_FCOE_VLAN>& vecVLAN,
                                      TOV_LOCK_INFO* pLockInfo) {
  return WalkAdapters(L"CTovFcoeAgentWin::EnumerateVLANs", strAdapter, pLockInfo, L"Unable to get the VLANs for %s",
                      ListAndAppend(&CTovFcoeHBA::GetVLANs, vecVLAN));
}

bool CTovFcoeAgentWin::EnumerateLUNs(const CTovString& strAdapter, std::vector<TOV_FCOE_LUN>& vecLUN,
                                     TOV_LOCK_INFO* pLockInfo) {
  // The HBA gathers its LUNs over its fabrics, hence the fabric line.
  return WalkAdapters(L"CTovFcoeAgentWin::EnumerateLUNs", strAdapter, pLockInfo, L"Unable to get the fabrics for %s",
                      ListAndAppend(&CTovFcoeHBA::GetLUNs, vecLUN));
}

bool CTovFcoeAgentWin::EnumerateStatistics(const CTovString& strAdapter,
                                           std::vector<TOV_FCOE_STATISTICS>& vecStatistics, TOV_LOCK_INFO* pLockInfo) {
  return WalkAdapters(L"CTovFcoeAgentWin::EnumerateStatistics", strAdapter, pLockInfo,
                      L"Unable to get the statistics for %s",
                      [&vecStatistics](CTovFcoeHBA& hba) { return hba.GetStatistics(vecStatistics); });
}
