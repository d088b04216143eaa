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
    if (IsCoreFcoeAdapter(strName)) {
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
  GetCoreAdapterInfo(strAdapter, info);
  auto spHBA = std::make_shared<CTovFcoeHBA>(m_pHBAAPI, strAdapter, info.strAdapterInstance);
  m_mapHBA.emplace(strAdapter, std::make_pair(strAdapter, spHBA));
  return spHBA;
}

CTovCoreAgentPvt* CTovFcoeAgentWin::CoreAgent() {
  std::lock_guard<std::recursive_mutex> lock(m_csPvt);
  return m_pCoreAgentPvt;
}

// The three calls below reach the core agent, which is outside code: an
// exception it throws is written to the trace and counts as a failure, so
// that it never crosses the agent's interface.

bool CTovFcoeAgentWin::EnumerateCoreAdapters(std::vector<CTovString>& vecAdapters, TOV_LOCK_INFO* pLockInfo) {
  CTovCoreAgentPvt* pCoreAgent = CoreAgent();
  if (pCoreAgent == nullptr) {
    return false;
  }
  try {
    TOV_RESULT result = pCoreAgent->EnumerateAdapters(&vecAdapters, pLockInfo);
    return result.ulErrCode == 0;
  } catch (...) {
    g_TovDebug.Print(L"CTovFcoeAgentWin::GetAdaptersThatSupportFCOE - EnumerateAdapters threw");
    return false;
  }
}

bool CTovFcoeAgentWin::IsCoreFcoeAdapter(CTovString& strAdapter) {
  CTovCoreAgentPvt* pCoreAgent = CoreAgent();
  if (pCoreAgent == nullptr) {
    return false;
  }
  try {
    return pCoreAgent->IsFcoeAdapter(&strAdapter);
  } catch (...) {
    g_TovDebug.Print(L"CTovFcoeAgentWin::GetAdaptersThatSupportFCOE - IsFcoeAdapter threw for %s",
                     static_cast<const wchar_t*>(strAdapter));
    return false;
  }
}

void CTovFcoeAgentWin::GetCoreAdapterInfo(const CTovString& strAdapter, TOV_ADAPTER_INFO& info) {
  CTovCoreAgentPvt* pCoreAgent = CoreAgent();
  if (pCoreAgent == nullptr) {
    return;
  }
  try {
    pCoreAgent->GetAdapterInfo(strAdapter, &info, false);
  } catch (...) {
    g_TovDebug.Print(L"CTovFcoeAgentWin::GetHBAObject - GetAdapterInfo threw for %s",
                     static_cast<const wchar_t*>(strAdapter));
  }
}
