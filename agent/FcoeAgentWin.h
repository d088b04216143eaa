// CTovFcoeAgentWin: the one agent object of the process.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Common/Src/TovNetAgentPvt.h"
#include "FcoeAgent/FcoeAgentIntf.h"
#include "FcoeAgent/TovAdapterInfo.h"

class CHBAAPIInt;
class CTovFcoeHBA;

// Lock order: m_csAgent is taken before any lock of the objects it owns and
// before m_csPvt of the CTovNetAgentPvt part. It guards m_bInitialized,
// m_pHBAAPI and m_mapHBA, and is not held while an operation walks an HBA's
// objects. The second base is the agent's side of the core agent's apply
// cycle; hosts reach it from the interface pointer with dynamic_cast.
class CTovFcoeAgentWin : public CTovFcoeAgentIntf, public CTovNetAgentPvt {
 public:
  CTovFcoeAgentWin();
  ~CTovFcoeAgentWin() override;

  CTovFcoeAgentWin(const CTovFcoeAgentWin&) = delete;
  CTovFcoeAgentWin& operator=(const CTovFcoeAgentWin&) = delete;

  // Runs once per life cycle (again after Uninstall); true when the agent
  // may be handed to the host.
  bool Initialize();
  // Releases everything Initialize bound: the HBA objects with their adapter
  // handles and the vendor library of every binding; the core agent is only
  // forgotten (DetachCoreAgent). Run at process exit and at unload while
  // those libraries are still intact (see FcoeAgentMain.cpp), and again by
  // the destructor.
  void TearDown();

  bool EnumerateHBAs(const CTovString& strAdapter, std::vector<TOV_FCOE_HBA>& vecHBA,
                     TOV_LOCK_INFO* pLockInfo) override;
  bool EnumerateFabrics(const CTovString& strAdapter, std::vector<TOV_FCOE_FABRIC>& vecFabric,
                        TOV_LOCK_INFO* pLockInfo) override;
  bool EnumeratePorts(const CTovString& strAdapter, std::vector<TOV_FCOE_PORT>& vecPort,
                      TOV_LOCK_INFO* pLockInfo) override;
  bool EnumerateTargets(const CTovString& strAdapter, std::vector<TOV_FCOE_TARGET>& vecTarget,
                        TOV_LOCK_INFO* pLockInfo) override;
  bool EnumerateVLANs(const CTovString& strAdapter, std::vector<TOV_FCOE_VLAN>& vecVLAN,
                      TOV_LOCK_INFO* pLockInfo) override;
  bool EnumerateLUNs(const CTovString& strAdapter, std::vector<TOV_FCOE_LUN>& vecLUN,
                     TOV_LOCK_INFO* pLockInfo) override;
  bool EnumerateStatistics(const CTovString& strAdapter, std::vector<TOV_FCOE_STATISTICS>& vecStatistics,
                           TOV_LOCK_INFO* pLockInfo) override;
  bool Uninstall(TOV_LOCK_INFO* pLockInfo) override;
  bool CreateVPort(const CTovString& strAdapter, CTovString& strWWPN, std::vector<TOV_MESSAGE>& vecMessages,
                   TOV_LOCK_INFO* pLockInfo) override;
  bool DeleteVPort(const CTovString& strAdapter, const CTovString& strWWPN, std::vector<TOV_MESSAGE>& vecMessages,
                   TOV_LOCK_INFO* pLockInfo) override;
  bool GenerateVPortWWPN(const CTovString& strAdapter, CTovString& strWWPN, CTovString& strUnused,
                         TOV_LOCK_INFO* pLockInfo) override;
  bool RefreshTargets(const CTovString& strAdapter, TOV_LOCK_INFO* pLockInfo) override;

  // Adapter discovery: the FCoE-capable adapters in the core agent's order.
  bool GetAdaptersThatSupportFCOE(std::vector<CTovString>& vecAdapters, TOV_LOCK_INFO* pLockInfo);
  // The adapter's one HBA object, created on first use; never empty (a
  // failure to build it throws, and the callers count that as the adapter
  // failing). One built without the core agent's adapter information is
  // handed out for this call only and not kept.
  std::shared_ptr<CTovFcoeHBA> GetHBAObject(const CTovString& strAdapter);

 private:
  bool EnumerateCoreAdapters(std::vector<CTovString>& vecAdapters, TOV_LOCK_INFO* pLockInfo);
  // False when the core agent could not be asked (it is gone or threw);
  // bFcoe is its answer otherwise.
  bool IsCoreFcoeAdapter(CTovString& strAdapter, bool& bFcoe);
  // False when the core agent could not be asked (none is bound, or it
  // threw); true when it answered, also when it does not know the adapter.
  bool GetCoreAdapterInfo(const CTovString& strAdapter, TOV_ADAPTER_INFO& info);
  // The common walk of the enumerations, traced under pszOperation; false
  // when the adapter list could not be had or an adapter's query failed.
  bool WalkAdapters(const wchar_t* pszOperation, const CTovString& strAdapter, TOV_LOCK_INFO* pLockInfo,
                    const wchar_t* pszFailure, const std::function<bool(CTovFcoeHBA&)>& fnVisit);
  bool VisitAdapter(const CTovString& strName, const wchar_t* pszFailure,
                    const std::function<bool(CTovFcoeHBA&)>& fnVisit);
  // Runs fnChange on the adapter's HBA while holding the cross-agent lock.
  bool UnderCrossAgentLock(const CTovString& strAdapter, TOV_LOCK_INFO lockRequest, const wchar_t* pszLockFailure,
                           const std::function<bool(CTovFcoeHBA&)>& fnChange);
  bool CallHBA(const CTovString& strAdapter, const std::function<bool(CTovFcoeHBA&)>& fnCall);
  // True when the library is loaded in this process under the path its
  // installation registered.
  bool IsLoadedFromRegisteredPath();
  // Binds the vendor library and the core agent; false when the agent must
  // report failure once.
  bool BindDependencies();
  void ReleaseHBAs();
  // Caller holds m_csAgent. Unloads the vendor library of every binding
  // still in use and forgets the ones no HBA object uses any more.
  void UnbindAll();

  std::recursive_mutex m_csAgent;
  BOOL m_bInitialized = 0;
  CHBAAPIInt* m_pHBAAPI = nullptr;
  std::map<CTovString, std::pair<CTovString, std::shared_ptr<CTovFcoeHBA>>> m_mapHBA;
  // Owns m_pHBAAPI, the newest binding. Each HBA object owns a share of the
  // binding it was made with, so an older binding lives exactly as long as
  // an HBA object (in the map or in a running operation) still uses it.
  std::shared_ptr<CHBAAPIInt> m_spHBAAPI;
  // Every binding Initialize created that may still be alive, for UnbindAll.
  std::vector<std::weak_ptr<CHBAAPIInt>> m_vecHBAAPI;
};

// The process-wide agent, built when the library is loaded.
extern CTovFcoeAgentWin g_FcoeAgent;
