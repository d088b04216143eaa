// Virtual-port creation and deletion, WWPN generation and target rescans on
// one named adapter.

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "agent/FcoeAgentWin.h"
#include "model/FcoeHBA.h"

// Runs fnChange on one adapter between StartLock and DoneLock. lockRequest is passed by value, so
// both calls work on the same local copy and the caller's structure is not changed. False means an
// empty name, a failed lock or a failed change.
bool CTovFcoeAgentWin::UnderCrossAgentLock(const CTovString& strAdapter, TOV_LOCK_INFO lockRequest,
                                           const wchar_t* pszLockFailure,
                                           const std::function<bool(CTovFcoeHBA&)>& fnChange) {
  if (strAdapter.IsEmpty()) {
    return false;
  }
  bool bResult = false;
  bool bLocked = false;
  TOV_RESULT lockResult = StartLock(&lockRequest, &bLocked);
  if (lockResult.ulErrCode != 0) {
    g_TovDebug.Print(L"%s", pszLockFailure);
  } else {
    // The HBA object is looked up, and built if need be, only after the lock call succeeded.
    bResult = CallHBA(strAdapter, fnChange);
  }
  // Released whenever the core agent reported the lock as taken, even
  // alongside a failed result.
  if (bLocked) {
    DoneLock(&lockRequest);
  }
  return bResult;
}

bool CTovFcoeAgentWin::CallHBA(const CTovString& strAdapter, const std::function<bool(CTovFcoeHBA&)>& fnCall) {
  // Nothing may escape to the host, and the cross-agent lock must still be
  // released by the caller.
  try {
    // The temporary shared_ptr lasts until fnCall returns, so the HBA object survives even if the
    // agent empties its map meanwhile. GetHBAObject has released m_csAgent by then.
    return fnCall(*GetHBAObject(strAdapter));
  } catch (...) {
    g_TovDebug.Print(L"CTovFcoeAgentWin - exception while changing adapter %s",
                     static_cast<const wchar_t*>(strAdapter));
    return false;
  }
}

bool CTovFcoeAgentWin::CreateVPort(const CTovString& strAdapter, CTovString& strWWPN,
                                   std::vector<TOV_MESSAGE>& vecMessages, TOV_LOCK_INFO* pLockInfo) {
  // Declared before trace, whose destructor reads it for the EXIT line; in the reverse order it
  // would be gone by then.
  bool bResult = false;
  CTovTraceScope trace(L"CTovFcoeAgentWin::CreateVPort", &bResult);
  // Only the owner is taken from the caller, with 0 when pLockInfo is null; the other fields start
  // at 0.
  TOV_LOCK_INFO lockRequest{pLockInfo != nullptr ? pLockInfo->dwOwner : 0u, 0u, 0u};
  bResult = UnderCrossAgentLock(strAdapter, lockRequest, L"CTovFcoeAgentWin::CreateVPort - StartLock failed",
                                [&](CTovFcoeHBA& hba) { return hba.CreateVPort(strWWPN, vecMessages); });
  return bResult;
}

bool CTovFcoeAgentWin::DeleteVPort(const CTovString& strAdapter, const CTovString& strWWPN,
                                   std::vector<TOV_MESSAGE>& vecMessages, TOV_LOCK_INFO* pLockInfo) {
  bool bResult = false;
  CTovTraceScope trace(L"CTovFcoeAgentWin::DeleteVPort", &bResult);
  // Here the caller's whole structure is copied, not just the owner.
  TOV_LOCK_INFO lockRequest = pLockInfo != nullptr ? *pLockInfo : TOV_LOCK_INFO{0u, 0u, 0u};
  bResult = UnderCrossAgentLock(strAdapter, lockRequest, L"CTovFcoeAgentWin::DeleteVPort - StartLock failed",
                                [&](CTovFcoeHBA& hba) { return hba.DeleteVPort(strWWPN, vecMessages); });
  return bResult;
}

bool CTovFcoeAgentWin::GenerateVPortWWPN(const CTovString& strAdapter, CTovString& strWWPN, CTovString& strUnused,
                                         TOV_LOCK_INFO* pLockInfo) {
  bool bResult = false;
  CTovTraceScope trace(L"CTovFcoeAgentWin::GenerateVPortWWPN", &bResult);
  // This operation waits for a running apply but does not take the cross-agent lock. The wait
  // comes before the name check, so an empty name waits too and then returns false.
  WaitForApplyDone(pLockInfo);
  if (!strAdapter.IsEmpty()) {
    bResult = CallHBA(strAdapter, [&](CTovFcoeHBA& hba) { return hba.GenerateVPortWWPN(strWWPN, strUnused); });
  }
  return bResult;
}

bool CTovFcoeAgentWin::RefreshTargets(const CTovString& strAdapter, TOV_LOCK_INFO* pLockInfo) {
  bool bResult = false;
  CTovTraceScope trace(L"CTovFcoeAgentWin::RefreshTargets", &bResult);
  WaitForApplyDone(pLockInfo);
  if (!strAdapter.IsEmpty()) {
    // As in GenerateVPortWWPN, CallHBA turns an exception into false, so the host sees only a
    // failed rescan.
    bResult = CallHBA(strAdapter, [](CTovFcoeHBA& hba) { return hba.RefreshTargets(); });
  }
  return bResult;
}
