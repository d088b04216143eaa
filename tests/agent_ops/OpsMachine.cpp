/*
 * Sets up a simulated machine and runs the test host or the command line tool on it. The topology
 * lives in memory as JSON, where cases edit it; RunHost, RunTool and Tool write it to the
 * machine's folder just before they start a program, which finds it through an environment
 * variable. LockHolder runs a separate process in the same environment.
 */
#include "tests/agent_ops/OpsMachine.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "FcoeAgent/TovRegKey.h"

namespace fcoetest {
namespace {

constexpr const wchar_t* kQoraKey = L"SOFTWARE\\KAVEL\\Network_Services\\Qora\\";

// The pointer leads into the topology itself, so changes through it are kept; it is valid only
// until the adapters array changes.
nlohmann::json* FindAdapter(nlohmann::json& topology, const std::string& strName) {
  for (auto& adapter : topology["adapters"]) {
    if (adapter.value("name", "") == strName) return &adapter;
  }
  return nullptr;
}

}  // namespace

std::string FcoeAgentToolPath() {
  const char* pszBuild = std::getenv("FCOEAGENT_BUILD_DIR");
  return std::string(pszBuild != nullptr ? pszBuild : ".") + "/tools/fcoeagent/fcoeagent";
}

OpsMachine::OpsMachine() {
  SetFcoeInstalled(L"1");
  m_topology = nlohmann::json::parse(ReadFile(SourcePath("tests/agent_ops/two_adapters.json")));
  // Sets only the path; the file appears with the first WriteTopology.
  m_machine.Env()["KAVELHAPI_TOPOLOGY"] = m_machine.Dir().File("topology.json");
}

void OpsMachine::SetFcoeInstalled(const wchar_t* pszValue) {
  m_machine.SetString(kQoraKey, L"InstalledQora_FCOE", pszValue);
}

void OpsMachine::FailOn(const std::string& strAdapter, const std::string& strFunction, unsigned int dwStatus) {
  nlohmann::json* pAdapter = FindAdapter(m_topology, strAdapter);
  // Creates missing levels on the way and replaces an earlier fault of the same function. An
  // adapter name that is not in the topology changes nothing.
  if (pAdapter != nullptr) (*pAdapter)["hba"]["faults"][strFunction] = {{"status", dwStatus}};
}

void OpsMachine::WriteTopology() { WriteFile(m_machine.Dir().File("topology.json"), m_topology.dump(2)); }

Lines OpsMachine::RunHost(const std::vector<std::string>& vecSteps) {
  WriteTopology();
  return m_machine.RunHost(vecSteps);
}

Lines OpsMachine::RunTool(const std::vector<std::string>& vecArgs, int* pnStatus) {
  WriteTopology();
  std::vector<std::string> vecAll{"--library", AgentLibraryPath()};
  vecAll.insert(vecAll.end(), vecArgs.begin(), vecArgs.end());
  return RunToEnd(FcoeAgentToolPath(), vecAll, m_machine.Env(), pnStatus);
}

LockHolder::LockHolder(OpsMachine& machine)
    : m_process(CoreAgentCtlPath(), {"hold-lock", "60"}, machine.Machine().Env()) {
  std::string strLine;
  // Reads the child's first line before returning, so a caller that finds Locked() true knows the
  // lock is already taken.
  m_bLocked = m_process.ReadLine(strLine) && strLine == "locked";
}

LockHolder::~LockHolder() {
  // For kill, a pid of 0 or below means a group of processes, so only a started child is
  // signalled.
  if (m_process.Started()) kill(m_process.Pid(), SIGTERM);
}

ToolResult OpsMachine::Tool(const std::vector<std::string>& vecArgs, const std::map<std::string, std::string>& mapEnv,
                            bool bErrTerminal) {
  WriteTopology();
  std::vector<std::string> vecAll{"--library", AgentLibraryPath()};
  vecAll.insert(vecAll.end(), vecArgs.begin(), vecArgs.end());
  // A copy, so the overrides do not reach later runs.
  std::map<std::string, std::string> mapAll = m_machine.Env();
  for (const auto& [strName, strValue] : mapEnv) mapAll[strName] = strValue;
  return RunCaptured(FcoeAgentToolPath(), vecAll, mapAll, m_machine.Dir().Path(), bErrTerminal);
}

}  // namespace fcoetest
