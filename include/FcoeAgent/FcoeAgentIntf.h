// CTovFcoeAgentIntf: what a management host sees of the agent.
#pragma once

#include <vector>

#include "FcoeAgent/TovAgentTypes.h"
#include "FcoeAgent/TovExport.h"
#include "FcoeAgent/TovFcoeRecords.h"
#include "FcoeAgent/TovMessage.h"
#include "FcoeAgent/TovString.h"

// The agent's interface. The order of the virtual functions is part of the
// binary contract with hosts: do not reorder. Every operation takes the
// caller's context last; the agent passes it on to the core agent. An empty
// adapter name means "every FCoE adapter" for the enumerations.
class TOV_API CTovFcoeAgentIntf {
 public:
  CTovFcoeAgentIntf();
  CTovFcoeAgentIntf(const CTovFcoeAgentIntf& other);
  virtual ~CTovFcoeAgentIntf();
  CTovFcoeAgentIntf& operator=(const CTovFcoeAgentIntf& other);

  virtual bool EnumerateHBAs(const CTovString& strAdapter, std::vector<TOV_FCOE_HBA>& vecHBA,
                             TOV_LOCK_INFO* pLockInfo) = 0;
  virtual bool EnumerateFabrics(const CTovString& strAdapter, std::vector<TOV_FCOE_FABRIC>& vecFabric,
                                TOV_LOCK_INFO* pLockInfo) = 0;
  virtual bool EnumeratePorts(const CTovString& strAdapter, std::vector<TOV_FCOE_PORT>& vecPort,
                              TOV_LOCK_INFO* pLockInfo) = 0;
  virtual bool EnumerateTargets(const CTovString& strAdapter, std::vector<TOV_FCOE_TARGET>& vecTarget,
                                TOV_LOCK_INFO* pLockInfo) = 0;
  virtual bool EnumerateVLANs(const CTovString& strAdapter, std::vector<TOV_FCOE_VLAN>& vecVLAN,
                              TOV_LOCK_INFO* pLockInfo) = 0;
  virtual bool EnumerateLUNs(const CTovString& strAdapter, std::vector<TOV_FCOE_LUN>& vecLUN,
                             TOV_LOCK_INFO* pLockInfo) = 0;
  virtual bool EnumerateStatistics(const CTovString& strAdapter, std::vector<TOV_FCOE_STATISTICS>& vecStatistics,
                                   TOV_LOCK_INFO* pLockInfo) = 0;
  virtual bool Uninstall(TOV_LOCK_INFO* pLockInfo) = 0;
  virtual bool CreateVPort(const CTovString& strAdapter, CTovString& strWWPN, std::vector<TOV_MESSAGE>& vecMessages,
                           TOV_LOCK_INFO* pLockInfo) = 0;
  virtual bool DeleteVPort(const CTovString& strAdapter, const CTovString& strWWPN,
                           std::vector<TOV_MESSAGE>& vecMessages, TOV_LOCK_INFO* pLockInfo) = 0;
  virtual bool GenerateVPortWWPN(const CTovString& strAdapter, CTovString& strWWPN, CTovString& strUnused,
                                 TOV_LOCK_INFO* pLockInfo) = 0;
  virtual bool RefreshTargets(const CTovString& strAdapter, TOV_LOCK_INFO* pLockInfo) = 0;
};

// The one entry point: the process-wide agent, or null when it could not be
// initialised (a later call tries again).
extern "C" TOV_API CTovFcoeAgentIntf* GetFcoeAgent();
using PFN_GetFcoeAgent = CTovFcoeAgentIntf* (*)();
