// CTovNetAgentPvt: an agent's side of the core agent's apply cycle.
#pragma once

#include <mutex>
#include <shared_mutex>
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
// Locks: m_csPvt guards the two lists; it is taken after the agent's own
// lock, never before it. m_csCoreAgent guards the core agent binding
// (m_pCoreAgentPvt, m_hCoreAgent): every call into the core agent holds it
// shared for the whole call, and binding or releasing the library holds it
// exclusively, so the library is never unloaded while a thread runs in it.
// It is never held while m_csPvt is taken: the core agent runs the apply
// callbacks (which take m_csPvt) while other threads wait inside it.
class TOV_API CTovNetAgentPvt {
 public:
  CTovNetAgentPvt();
  virtual ~CTovNetAgentPvt();

  CTovNetAgentPvt(const CTovNetAgentPvt&) = delete;
  CTovNetAgentPvt& operator=(const CTovNetAgentPvt&) = delete;

  // Called by the apply cycle before the configuration is applied. Unloads
  // the queued miniports (queueing each for reload) and restarts the DCB
  // service when its settings changed, once for the agents of all processes
  // (under the machine-wide restart mutex, taken while m_csPvt is held).
  // Sets *pbReboot when a miniport asked for a restart. Always reports
  // success.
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
  // when either step fails. Waits for calls running in the old library.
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
  // Frees the core agent library, if bound, and forgets its interface,
  // once no call runs in it.
  void ReleaseCoreAgent();
  // Forgets the core agent without unloading it, for the agent's teardown at
  // exit or unload: the core agent library links the agent library, so
  // freeing it then could unload the agent library under its own teardown.
  // The loader finalises it in the right order.
  void DetachCoreAgent();
  // Runs fnCall with the core agent's interface, holding the binding shared
  // until it returns (also when it throws). False, without running fnCall,
  // when no core agent is bound.
  template <typename Fn>
  bool WithCoreAgent(Fn&& fnCall) {
    std::shared_lock lock(m_csCoreAgent);
    if (m_pCoreAgentPvt == nullptr) {
      return false;
    }
    fnCall(*m_pCoreAgentPvt);
    return true;
  }

  std::recursive_mutex m_csPvt;
  std::vector<CTovString> m_vecReload;
  std::vector<CTovString> m_vecUnload;
  CTovCoreAgentPvt* m_pCoreAgentPvt = nullptr;
  tov::platform::ModuleHandle m_hCoreAgent = nullptr;

 private:
  // Caller holds m_csCoreAgent exclusively.
  void ReleaseCoreAgentLocked();
  void RestartDcbIfRequested();

  std::shared_mutex m_csCoreAgent;
};
