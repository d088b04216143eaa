/*
 * Sets up a throwaway machine in a temporary directory and runs agent_host on it. The constructor
 * writes the installation keys from this process and collects in m_mapEnv the environment that
 * RunHost hands to the child; the child's trace and event files are read back afterwards. The key
 * store and mutex namespace are also set with setenv, which is process-wide, so a test process
 * should have one AgentMachine at a time.
 */
#include "tests/agent_lifecycle/AgentFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "FcoeAgent/TovRegKey.h"
#include "platform/NamedMutex.h"
#include "tests/support/Wide.h"

namespace fcoetest {
namespace {

using testsupport::Wide;

// Without FCOEAGENT_BUILD_DIR the path is relative to the current directory, so the tests then
// have to start in the build directory.
std::string BuildPath(const std::string& strRelative) {
  const char* pszBuild = std::getenv("FCOEAGENT_BUILD_DIR");
  return std::string(pszBuild != nullptr ? pszBuild : ".") + "/" + strRelative;
}

}  // namespace

std::string AgentHostPath() { return BuildPath("tests/agent_lifecycle/agent_host"); }
std::string AgentLibraryPath() { return BuildPath("libFcoeAgnt.so"); }
std::string CoreAgentPath() { return BuildPath("testbed/coreagent/libCoreAgnt.so"); }
std::string CoreAgentCtlPath() { return BuildPath("testbed/coreagent/coreagentctl"); }
std::string NoExportLibraryPath() { return BuildPath("tests/agent_lifecycle/libNoCoreExport.so"); }
std::string UnloadHostPath() { return BuildPath("tests/agent_lifecycle/unload_host"); }
std::string AgentPluginPath() { return BuildPath("tests/agent_lifecycle/libAgentPlugin.so"); }

std::string SourcePath(const std::string& strRelative) {
  const char* pszSource = std::getenv("FCOEAGENT_SOURCE_DIR");
  return std::string(pszSource != nullptr ? pszSource : ".") + "/" + strRelative;
}

AgentMachine::AgentMachine() {
  const std::string strRegistry = m_dir.File("registry.db");
  // Comes before the first SetString, so that the keys below go into this machine's store.
  setenv("TOV_REGISTRY", strRegistry.c_str(), 1);
  SetString(kTov2Key, L"InstalledDir", Wide(m_dir.Path()));  // the trace file's folder
  SetString(std::wstring(kAgentsKey) + L"FcoeAgnt", L"InstalledDir", Wide(AgentLibraryPath()));
  SetCoreAgentPath(CoreAgentPath());
  // Only child processes get these values. A test can replace an entry through Env() before
  // RunHost, as with another topology file.
  m_mapEnv = {
      {"TOV_REGISTRY", strRegistry},
      {"KAVELHAPI_TOPOLOGY", SourcePath("tests/coreagent/two_adapters.json")},
      {"KAVELHAPI_STATE", m_dir.File("kavelhapi.state")},
      {"COREAGENT_STATE_DIR", m_dir.Path()},
      {"COREAGENT_EVENTS", m_dir.File("coreagent.events")},
      {"TOV_INITD_DIR", m_dir.File("initd")},
      // The vendor library is found by its bare name, as on a machine
      // where it is installed in the loader's search path.
      {"LD_LIBRARY_PATH", BuildPath("testbed/kavelhapi")},
  };
  // The vendor library's machine-wide mutex of this machine only, so that
  // cases running at once do not wait for each other and nothing is left in
  // the real machine's mutex folder.
  const std::string strNamespace = std::filesystem::path(m_dir.Path()).filename().string();
  // Needed in both places: the host takes it from the map, while the destructor works out the
  // mutex name in this process.
  m_mapEnv["TOV_MUTEX_NAMESPACE"] = strNamespace;
  setenv("TOV_MUTEX_NAMESPACE", strNamespace.c_str(), 1);
}

AgentMachine::~AgentMachine() {
  // The name is worked out while the namespace is still set; after unsetenv it would no longer be
  // this machine's mutex.
  unlink(tov::platform::NamedMutexObjectName(L"Global\\CHBAAPINTMUT").c_str());
  unsetenv("TOV_MUTEX_NAMESPACE");
}

void AgentMachine::SetString(const std::wstring& strKey, const std::wstring& strName, const std::wstring& strValue) {
  CTovRegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, strKey.c_str(), true, false)) {
    key.SetValue(strName.c_str(), CTovString(strValue.c_str()), false);
  }
}

std::wstring AgentMachine::GetString(const std::wstring& strKey, const std::wstring& strName) {
  CTovRegKey key;
  CTovString strValue;
  if (!key.Open(HKEY_LOCAL_MACHINE, strKey.c_str(), false) || !key.GetValue(strName.c_str(), strValue)) {
    // Stands for a missing key as well as a missing value, so a test can compare the result
    // directly.
    return L"<missing>";
  }
  return strValue.Str();
}

void AgentMachine::DeleteKey(const std::wstring& strKey) {
  // Splits at the last backslash: for a key ending in "Agents\CoreAgnt" the parent ends in
  // "Agents" and the subkey is "CoreAgnt". The key must not end in a backslash, or the subkey name
  // would be empty. A parent that cannot be opened is passed over silently.
  size_t nSlash = strKey.rfind(L'\\');
  CTovRegKey parent;
  if (parent.Open(HKEY_LOCAL_MACHINE, strKey.substr(0, nSlash).c_str(), true)) {
    parent.DeleteSubKey(strKey.substr(nSlash + 1).c_str());
  }
}

void AgentMachine::SetCoreAgentPath(const std::string& strPath) {
  // kAgentsKey already ends in a backslash, so the agent's name is appended directly.
  SetString(std::wstring(kAgentsKey) + L"CoreAgnt", L"InstalledDir", Wide(strPath));
}

std::vector<std::string> AgentMachine::RunHost(const std::vector<std::string>& vecSteps) {
  std::vector<std::string> vecArgs{AgentLibraryPath()};
  vecArgs.insert(vecArgs.end(), vecSteps.begin(), vecSteps.end());
  // Starts as a failure value, so a run that never stores an exit status is not taken for success.
  int nStatus = -1;
  std::vector<std::string> vecLines = RunToEnd(AgentHostPath(), vecArgs, m_mapEnv, &nStatus);
  // A host that crashed, or that a sanitizer stopped, fails the case even
  // when its lines looked right.
  if (nStatus != 0) ADD_FAILURE() << "agent_host exited with " << nStatus;
  return vecLines;
}

// Keeps each line up to its first space, so "load 4711" gives "load"; a line without a space is
// kept whole. Dropping the pid lets tests compare against fixed lists.
std::vector<std::string> AgentMachine::CoreAgentEvents() const {
  std::vector<std::string> vecEvents;
  std::istringstream events(ReadFile(m_dir.File("coreagent.events")));
  std::string strLine;
  while (std::getline(events, strLine)) vecEvents.push_back(strLine.substr(0, strLine.find(' ')));
  return vecEvents;
}

}  // namespace fcoetest
