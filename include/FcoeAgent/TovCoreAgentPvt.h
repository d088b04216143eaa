// CTovCoreAgentPvt: the private interface of the core agent library.
#pragma once

#include <vector>

#include "FcoeAgent/TovAdapterInfo.h"
#include "FcoeAgent/TovAgentTypes.h"
#include "FcoeAgent/TovExport.h"
#include "FcoeAgent/TovString.h"

// Implemented by the core agent library and handed out by its export
// GetCoreAgentPvt. The order of the virtual functions is the binary contract
// between the agents and every core agent built against this header: do not
// reorder, insert or remove. The interface pointer belongs to the core agent
// library and stays valid while that library is loaded; callers never delete
// it. Every operation may be called from any thread; the core agent
// serialises its own state. Operations may throw: callers catch.
class TOV_API CTovCoreAgentPvt {
 public:
  virtual ~CTovCoreAgentPvt() = default;

  // Returns once no configuration apply is in progress.
  virtual TOV_RESULT WaitForApplyDone(TOV_LOCK_INFO* pLockInfo) = 0;
  // Appends the names of the machine's network adapters to *pvecAdapters;
  // ulErrCode 0 when the list is complete.
  virtual TOV_RESULT EnumerateAdapters(std::vector<CTovString>* pvecAdapters, TOV_LOCK_INFO* pLockInfo) = 0;
  // Fills *pInfo for the named adapter; bRefresh asks for fresh data
  // instead of what the core agent already knows.
  virtual TOV_RESULT GetAdapterInfo(const CTovString& strAdapter, TOV_ADAPTER_INFO* pInfo, bool bRefresh) = 0;
  // Takes the cross-agent lock for the requester. *pbLocked becomes true
  // when the lock was granted; ulErrCode 0 means the caller may proceed.
  virtual TOV_RESULT StartLock(TOV_LOCK_INFO* pLockInfo, bool* pbLocked) = 0;
  // Releases the lock taken by StartLock.
  virtual TOV_RESULT DoneLock(TOV_LOCK_INFO* pLockInfo) = 0;
  virtual bool IsFcoeAdapter(CTovString* pstrAdapter) = 0;
};

// Signature of the core agent library's export "GetCoreAgentPvt".
using PFN_GetCoreAgentPvt = CTovCoreAgentPvt* (*)();
