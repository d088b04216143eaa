// A simulated machine for the operation tests: AgentMachine with the FCoE
// component installed and a topology of its own that a case may change
// (faults, adapters) before it runs the host.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/agent_lifecycle/AgentFixture.h"
#include "tests/agent_ops/ToolRun.h"

namespace fcoetest {

using Lines = std::vector<std::string>;

class OpsMachine {
 public:
  // Starts from tests/agent_ops/two_adapters.json: eth2 (FCoE, three ports),
  // eth3 (not FCoE), eth4 (FCoE, one port).
  OpsMachine();
  OpsMachine(const OpsMachine&) = delete;
  OpsMachine& operator=(const OpsMachine&) = delete;

  // "InstalledQora_FCOE"; "1" means installed.
  void SetFcoeInstalled(const wchar_t* pszValue);
  nlohmann::json& Topology() { return m_topology; }
  // Makes strFunction of the vendor library fail with dwStatus on one adapter.
  void FailOn(const std::string& strAdapter, const std::string& strFunction, unsigned int dwStatus);

  // Writes the topology, then runs agent_host with the steps.
  Lines RunHost(const std::vector<std::string>& vecSteps);
  // Writes the topology, then runs the fcoeagent command with the built
  // library; its exit status in *pnStatus.
  Lines RunTool(const std::vector<std::string>& vecArgs, int* pnStatus);
  // The same with standard error kept too; mapEnv overrides the machine's
  // environment for this run only.
  ToolResult Tool(const std::vector<std::string>& vecArgs, const std::map<std::string, std::string>& mapEnv = {},
                  bool bErrTerminal = false);
  // The trace of the last run.
  std::string Trace() const { return m_machine.Trace(); }
  AgentMachine& Machine() { return m_machine; }

 private:
  void WriteTopology();

  AgentMachine m_machine;
  nlohmann::json m_topology;
};

// Holds the cross-agent lock from another process (coreagentctl) until it
// is destroyed.
class LockHolder {
 public:
  explicit LockHolder(OpsMachine& machine);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool Locked() const { return m_bLocked; }

 private:
  TestProcess m_process;
  bool m_bLocked = false;
};

std::string FcoeAgentToolPath();

}  // namespace fcoetest
