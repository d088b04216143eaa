// The subcommands of fcoeagent, run against a loaded agent.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "FcoeAgent/FcoeAgentIntf.h"

// Exit statuses: 0 success, 1 the agent reported a failure, 2 bad usage.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

class Commands {
 public:
  Commands(CTovFcoeAgentIntf& agent, std::ostream& out, bool bJson);

  // strWhat: hbas, fabrics, ports, targets, luns, vlans or stats.
  int List(const std::string& strWhat, const std::string& strAdapter);
  // The whole tree: adapter, fabric, port, target, LUN, and the VLANs.
  int Show(const std::string& strAdapter);
  // An empty WWPN asks the adapter to generate one.
  int CreateVPort(const std::string& strAdapter, const std::string& strWWPN);
  int DeleteVPort(const std::string& strAdapter, const std::string& strWWPN);
  int GenerateWWPN(const std::string& strAdapter);
  int Rescan(const std::string& strAdapter);

 private:
  template <typename Record>
  int ListRecords(bool (CTovFcoeAgentIntf::*pfnEnumerate)(const CTovString&, std::vector<Record>&, TOV_LOCK_INFO*),
                  const std::string& strAdapter, const std::vector<std::string>& vecColumns);
  void PrintMessages(const std::vector<TOV_MESSAGE>& vecMessages);
  int Finish(bool bOk, const std::string& strWhat);

  CTovFcoeAgentIntf& m_agent;
  std::ostream& m_out;
  bool m_bJson;
  TOV_LOCK_INFO m_lockInfo;
};
