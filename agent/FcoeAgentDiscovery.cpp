// Which adapters the agent visits, and the one HBA object per adapter.
#include <exception>

#include "Common/Src/Helper.h"
#include "FcoeAgent/TovAdapterInfo.h"
#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "agent/FcoeAgentWin.h"
#include "model/FcoeHBA.h"

bool CTovFcoeAgentWin::GetAdaptersThatSupportFCOE(std::vector<CTovString>& vecAdapters, TOV_LOCK_INFO* pLockInfo) {
  bool bResult = true;
  CTovTraceScope trace(L"CTovFcoeAgentWin::GetAdaptersThatSupportFCOE", &bResult);
  vecAdapters.clear();
  WaitForApplyDone(pLockInfo);

  CHelper helper;
  if (!helper.IsFcoeInstalled()) {
    g_TovDebug.Print(L"FCOE is not installed - not reutnring adapters");
    return bResult;
  }
  std::vector<CTovString> vecAll;
  if (!EnumerateCoreAdapters(vecAll, pLockInfo) || vecAll.empty()) {
    g_TovDebug.Print(L"CTovFcoeAgentWin::GetAdaptersThatSupportFCOE - EnumerateAdapters failed!");
    bResult = false;
    return bResult;
  }
  for (CTovString& strName : vecAll) {
    bool bFcoe = false;
    if (!IsCoreFcoeAdapter(strName, bFcoe)) {
      // An adapter that could not be asked may be an FCoE one: a list
      // without it would look complete and be wrong.
      vecAdapters.clear();
      bResult = false;
      return bResult;
    }
    if (bFcoe) {
      vecAdapters.push_back(strName);
    }
  }
  return bResult;
}

std::shared_ptr<CTovFcoeHBA> CTovFcoeAgentWin::GetHBAObject(const CTovString& strAdapter) {
  CTovTraceScope trace(L"CTovFcoeAgentWin::GetHBAObject");
  std::lock_guard<std::recursive_mutex> lock(m_csAgent);
  auto it = m_mapHBA.find(strAdapter);
  if (it != m_mapHBA.end()) {
    return it->second.second;
  }
  TOV_ADAPTER_INFO info;
  const bool bInfoRead = GetCoreAdapterInfo(strAdapter, info);
  // The HBA object keeps its binding alive until it is destroyed, after it
  // closed its adapter handle through it.
  std::shared_ptr<CTovFcoeHBA> spHBA(new CTovFcoeHBA(m_pHBAAPI, strAdapter, info.strAdapterInstance),
                                     [spBinding = m_spHBAAPI](CTovFcoeHBA* pHBA) { delete pHBA; });
  // An object without the core agent's data (none bound, as after
  // Uninstall, or it threw) serves this one call and is not kept: the next
  // call asks the core agent again, and its records are whole once it
  // answers.
  if (bInfoRead) {
    m_mapHBA.emplace(strAdapter, std::make_pair(strAdapter, spHBA));
  } else {
    g_TovDebug.Print(L"CTovFcoeAgentWin::GetHBAObject - no adapter information for %s - the HBA object is not kept",
                     static_cast<const wchar_t*>(strAdapter));
  }
  return spHBA;
}

// The three calls below reach the core agent, which is outside code: an
// exception it throws is written to the trace and counts as a failure, so
// that it never crosses the agent's interface. Each holds the core agent
// binding for the length of its call (WithCoreAgent).

bool CTovFcoeAgentWin::EnumerateCoreAdapters(std::vector<CTovString>& vecAdapters, TOV_LOCK_INFO* pLockInfo) {
  bool bResult = false;
  try {
    WithCoreAgent([&](CTovCoreAgentPvt& coreAgent) {
      bResult = coreAgent.EnumerateAdapters(&vecAdapters, pLockInfo).ulErrCode == 0;
    });
  } catch (...) {
    g_TovDebug.Print(L"CTovFcoeAgentWin::GetAdaptersThatSupportFCOE - EnumerateAdapters threw");
    bResult = false;
  }
  return bResult;
}

bool CTovFcoeAgentWin::IsCoreFcoeAdapter(CTovString& strAdapter, bool& bFcoe) {
  bFcoe = false;
  bool bResult = false;
  try {
    bResult = WithCoreAgent([&](CTovCoreAgentPvt& coreAgent) { bFcoe = coreAgent.IsFcoeAdapter(&strAdapter); });
  } catch (...) {
    g_TovDebug.Print(L"CTovFcoeAgentWin::GetAdaptersThatSupportFCOE - IsFcoeAdapter threw for %s",
                     static_cast<const wchar_t*>(strAdapter));
    bResult = false;
  }
  return bResult;
}

bool CTovFcoeAgentWin::GetCoreAdapterInfo(const CTovString& strAdapter, TOV_ADAPTER_INFO& info) {
  try {
    // An adapter the core agent does not know is its answer too: the
    // object made for it is kept like any other.
    return WithCoreAgent([&](CTovCoreAgentPvt& coreAgent) { coreAgent.GetAdapterInfo(strAdapter, &info, false); });
  } catch (...) {
    g_TovDebug.Print(L"CTovFcoeAgentWin::GetHBAObject - GetAdapterInfo threw for %s",
                     static_cast<const wchar_t*>(strAdapter));
    return false;
  }
}
