// The agent operations as steps of the test host agent_host. A step is its
// name and arguments separated by ':'; the last argument takes the rest of
// the step, so a WWPN keeps its colons. Every step prints its lines to
// standard output.
//
//   enum:KIND[:ADAPTER]         Enumerate<KIND> (hbas fabrics ports targets
//                               luns vlans stats) into the host's vector for
//                               KIND, which lives as long as the host and is
//                               never cleared -> "enum KIND OK SIZE", then one
//                               line per record of the vector
//   describe:KIND[:ADAPTER]     as enum, into a fresh vector, and each record
//                               printed with every field -> "describe KIND OK
//                               SIZE", then one line per record
//   createvport:ADAPTER[:WWPN]  CreateVPort; without a WWPN the adapter
//                               generates one -> "createvport OK WWPN [ID...]"
//   deletevport:ADAPTER:WWPN    DeleteVPort -> "deletevport OK [ID...]"
//   genwwpn:ADAPTER             GenerateVPortWWPN -> "genwwpn OK WWPN"
//   refresh:ADAPTER             RefreshTargets -> "refresh OK"
//   stress:THREADS:ROUNDS:ADAPTER
//                               THREADS threads enumerate every kind for
//                               every adapter ROUNDS times while one more
//                               thread creates and deletes a virtual port on
//                               ADAPTER ROUNDS times -> "stress torn N
//                               created N deleted N leftover N" and, when a
//                               record was torn, "torn RECORD"
// OK is 1 or 0 (the operation's result); ID a message id in hex, in vector
// order. The caller context of every call is the host's.
#pragma once

#include <string>
#include <vector>

#include "FcoeAgent/FcoeAgentIntf.h"

namespace fcoetest {

class HostOperations {
 public:
  explicit HostOperations(TOV_LOCK_INFO& lockInfo) : m_lockInfo(lockInfo) {}

  // False for a step this class does not know or whose arguments are wrong.
  bool Run(CTovFcoeAgentIntf& agent, const std::string& strStep);

 private:
  bool Enumerate(CTovFcoeAgentIntf& agent, const std::string& strKind, const CTovString& strAdapter);
  bool DescribeAll(CTovFcoeAgentIntf& agent, const std::string& strKind, const CTovString& strAdapter);
  void CreateVPort(CTovFcoeAgentIntf& agent, const CTovString& strAdapter, const std::string& strWWPN);
  void DeleteVPort(CTovFcoeAgentIntf& agent, const CTovString& strAdapter, const std::string& strWWPN);

  TOV_LOCK_INFO& m_lockInfo;
  std::vector<TOV_FCOE_HBA> m_vecHBA;
  std::vector<TOV_FCOE_FABRIC> m_vecFabric;
  std::vector<TOV_FCOE_PORT> m_vecPort;
  std::vector<TOV_FCOE_TARGET> m_vecTarget;
  std::vector<TOV_FCOE_LUN> m_vecLUN;
  std::vector<TOV_FCOE_VLAN> m_vecVLAN;
  std::vector<TOV_FCOE_STATISTICS> m_vecStatistics;
};

}  // namespace fcoetest
