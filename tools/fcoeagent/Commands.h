// The subcommands of fcoeagent, run against a loaded agent.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FcoeAgent/FcoeAgentIntf.h"
#include "tools/fcoeagent/RecordView.h"
#include "tools/fcoeagent/Reporter.h"
#include "tools/fcoeagent/SetupCheck.h"
#include "tools/fcoeagent/TreeView.h"

// What the command line asked for besides the subcommand.
struct Request {
  std::string strAdapter;  // empty: every FCoE adapter
  std::string strWWPN;     // vport: empty asks the adapter to generate one
  std::string strWWNN;     // vport create: node name asked for
  std::string strPort;     // targets, luns: only those seen through this local port
  std::string strTarget;   // targets, luns: only this target
  std::string strDevice;   // luns: only the one behind this OS device ("/dev/sda" or "sda")
  bool bVirtualOnly = false;
  double dInterval = 0;   // stats: seconds between samples; 0 = one sample
  int nCount = 0;         // stats: samples; 0 = until interrupted
  std::string strOutput;  // metrics: the file to replace; empty = standard output
};

class Commands {
 public:
  Commands(CTovFcoeAgentIntf& agent, const SetupCheck& check, Reporter& reporter);

  // Checks that the adapter named is an FCoE adapter (an empty name always
  // passes) and learns the names of the adapters for the messages. Returns
  // kExitOk, or the exit status after reporting why not.
  int CheckAdapter(std::string& strAdapter);

  // strWhat: hbas, fabrics, ports, targets, luns, vlans or stats.
  int List(const std::string& strWhat, const Request& request);
  // One adapter's details as "key: value" lines.
  int Hba(const std::string& strAdapter);
  // The whole tree: adapter, fabric, port, target, LUN, VLANs, statistics.
  int Show(const std::string& strAdapter);
  // Repeated statistics, one row per adapter per sample, with deltas.
  int Stats(const Request& request);
  int CreateVPort(const Request& request);
  int DeleteVPort(const Request& request);
  int GenerateWWPN(const std::string& strAdapter);
  int Rescan(const std::string& strAdapter);
  // The walk of show as Prometheus metrics (MetricsView).
  int Metrics(const Request& request);

 private:
  struct AdapterList {
    bool bOk = false;
    std::vector<TOV_FCOE_HBA> vecHBAs;  // readable records only
  };
  AdapterList ListAdapters();
  // Every record of the adapter named (all FCoE adapters when empty), one
  // adapter at a time; false when any enumeration failed.
  bool Walk(const std::string& strAdapter, AgentSnapshot& snapshot, bool bProgress);
  template <typename Record, typename Keep>
  int ListRecords(bool (CTovFcoeAgentIntf::*pfnEnumerate)(const CTovString&, std::vector<Record>&, TOV_LOCK_INFO*),
                  const std::string& strAdapter, const std::vector<Column>& vecColumns, Keep keep);
  int VPortResult(bool bOk, const std::string& strVerb, const std::string& strWWPN,
                  const std::vector<TOV_MESSAGE>& vecMessages, const std::string& strAdapter,
                  const ToolError& kernelError = {});
  // The devices that carry FCoE but are no adapters: into the JSON document
  // as "notAdapters", or (null) as a note on standard error.
  void NoteNotAdapters(nlohmann::ordered_json* pDocument);
  // True when the agent lists a virtual port with the WWPN on the adapter.
  bool IsPortOf(const std::string& strAdapter, const std::string& strWWPN);
  // A change the kernel refused this user: on the adapter's control file
  // pszFile (SysfsDetails::WriteDenied), or, for a change under the
  // cross-agent lock, the lock's file. False when neither was refused.
  bool FindDenial(const std::string& strAdapter, const char* pszFile, bool bUnderLock, const std::string& strWhat,
                  ToolError& error);
  // The cause of a failed operation: a vendor fault when one is found.
  ToolError FailureOf(const std::string& strWhat) const;

  CTovFcoeAgentIntf& m_agent;
  const SetupCheck& m_check;
  Reporter& m_reporter;
  TOV_LOCK_INFO m_lockInfo;
  std::map<std::string, std::string> m_mapAdapterNames;  // adapter information -> name
};
