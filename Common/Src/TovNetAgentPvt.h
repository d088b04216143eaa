// CTovNetAgentPvt: an agent's side of the core agent's apply cycle.
#pragma once

#include <mutex>
#include <vector>

#include "FcoeAgent/TovAgentTypes.h"
#include "FcoeAgent/TovCoreAgentPvt.h"
#include "FcoeAgent/TovExport.h"
#include "FcoeAgent/TovString.h"
#include "FcoeAgent/TovWinTypes.h"
#include "platform/DynamicLibrary.h"

// Two roles in one class. Towards the core agent it is the set of callbacks
// the apply cycle calls on every agent (the eight virtual functions, whose
// order is a binary contract: do not reorder). Towards its own agent it
// binds the core agent library and forwards the apply wait and the
// cross-agent lock to it.
//
// The type is exported so that a host holding the agent object can reach
// this part with dynamic_cast.
//
// Locks: m_csPvt guards the two lists and the core agent binding. It is
// taken after the agent's own lock, never before it. WaitForApplyDone,
// StartLock and DoneLock take no lock: the core agent runs the apply
// callbacks (which take m_csPvt) while other threads wait for it.
class TOV_API CTovNetAgentPvt {
 public:
  CTovNetAgentPvt();
  virtual ~CTovNetAgentPvt();

  CTovNetAgentPvt(const CTovNetAgentPvt&) = delete;
  CTovNetAgentPvt& operator=(const CTovNetAgentPvt&) = delete;

  // Called by the apply cycle before the configuration is applied. Unloads
  // the queued miniports (queueing each for reload) and restarts the DCB
  // service when its settings changed. Sets *pbReboot when a miniport asked
  // for a restart. Always reports success.
  virtual TOV_RESULT ApplyDone_UnloadDevice(bool* pbReboot);
  // Called after the configuration was applied: loads the queued miniports.
  virtual TOV_RESULT ApplyDone_LoadDevice(bool* pbReboot);
  // This agent drives no miniport: both report "not done".
  virtual TOV_RESULT UnloadMiniport(CTovString* pstrMiniportInst, bool* pbReboot);
  virtual TOV_RESULT LoadMiniport(CTovString* pstrMiniportInst, bool* pbReboot);
  // Reserved slots of the callback table; this agent has nothing to do there.
  virtual void PvtOperation5(void* pParam);
  virtual TOV_RESULT PvtOperation6(DWORD dwParam, void* pParam);
  virtual TOV_RESULT PvtOperation7(void* pParam1, void* pParam2);

  // (Re)binds the core agent library: frees a library bound before, loads
  // "CoreAgnt" and asks it for its interface. m_pCoreAgentPvt stays null
  // when either step fails.
  void GetCoreAgntPvt();
  // Returns once the core agent has no apply in progress (at once when no
  // core agent is bound). Never throws.
  void WaitForApplyDone(TOV_LOCK_INFO* pLockInfo);
  // The cross-agent lock. { 0xFFFFFFFF, 0xFFFFFFFF } when no core agent is
  // bound or it threw. Never throw.
  TOV_RESULT StartLock(TOV_LOCK_INFO* pLockInfo, bool* pbLocked);
  TOV_RESULT DoneLock(TOV_LOCK_INFO* pLockInfo);
  // Queues a miniport instance for the next ApplyDone_LoadDevice, once.
  void AddForReload(const CTovString& strMiniportInst);

 protected:
  // Frees the core agent library, if bound, and forgets its interface.
  void ReleaseCoreAgent();

  std::recursive_mutex m_csPvt;
  std::vector<CTovString> m_vecReload;
  std::vector<CTovString> m_vecUnload;
  CTovCoreAgentPvt* m_pCoreAgentPvt = nullptr;
  tov::platform::ModuleHandle m_hCoreAgent = nullptr;

 private:
  void RestartDcbIfRequested();
};
