// A simulated machine for end-to-end runs of the agent: a key store with
// the agent's installation keys, a state folder for the core agent, and the
// agent_host program that loads the built library as a host does.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/agent_lifecycle/TestProcess.h"

namespace fcoetest {

class AgentMachine {
 public:
  // Registers the built agent and core agent; the key store is this
  // process's too (TOV_REGISTRY), so a test can change it afterwards.
  AgentMachine();
  // Removes the machine's library mutex.
  ~AgentMachine();
  AgentMachine(const AgentMachine&) = delete;
  AgentMachine& operator=(const AgentMachine&) = delete;

  void SetString(const std::wstring& strKey, const std::wstring& strName, const std::wstring& strValue);
  std::wstring GetString(const std::wstring& strKey, const std::wstring& strName);
  void DeleteKey(const std::wstring& strKey);
  // Points the core agent's "InstalledDir" at another library.
  void SetCoreAgentPath(const std::string& strPath);

  // Runs agent_host with the steps; its output lines. A host that does not
  // exit with 0 fails the current test.
  std::vector<std::string> RunHost(const std::vector<std::string>& vecSteps);
  std::string Trace() const { return ReadFile(m_dir.File("FcoeAgnt.txt")); }
  // "load"/"unload" lines of the core agent library, without their pid.
  std::vector<std::string> CoreAgentEvents() const;

  const TempDir& Dir() const { return m_dir; }
  std::map<std::string, std::string>& Env() { return m_mapEnv; }

 private:
  TempDir m_dir;
  std::map<std::string, std::string> m_mapEnv;
};

// Paths of the built programs and libraries.
std::string AgentHostPath();
std::string AgentLibraryPath();
std::string CoreAgentPath();
std::string CoreAgentCtlPath();
std::string NoExportLibraryPath();
std::string UnloadHostPath();
std::string AgentPluginPath();
std::string SourcePath(const std::string& strRelative);

constexpr const wchar_t* kAgentsKey = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\";
constexpr const wchar_t* kTov2Key = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2";

}  // namespace fcoetest
