// Finds why the agent cannot serve this host, from what the host can look at
// itself: the key store file, the registry values the agent reads, and what
// the system loader says about the libraries the agent loads. The agent only
// answers null or false; this class names the cause and the fix.
#pragma once

#include <string>

#include "tools/fcoeagent/ToolError.h"

class SetupCheck {
 public:
  // strLibrary: the agent library this host loaded.
  explicit SetupCheck(std::string strLibrary);

  // Why GetFcoeAgent returned null. Always an error: a general one when no
  // cause can be seen from outside the agent.
  ToolError WhyNoAgent() const;
  // A fault of the vendor library's set-up that explains a failed
  // operation (library missing, its mutex held elsewhere). False when none
  // is found.
  bool FindVendorFault(ToolError& error) const;
  // Asks the registered core agent for its lock as this process: true when
  // it answers access denied, which it does when the kernel refused this
  // user the lock's file. A lock it grants is given back at once.
  bool LockDenied() const;
  // Where the agent's trace is, or why it writes none.
  std::string TraceNote() const;
  // The trace file; empty when the agent writes none.
  std::string TracePath() const;

  // The key store file: TOV_REGISTRY, else the default path.
  static std::string KeyStorePath();
  // The key of an agent's registration and the command that registers it.
  static std::string AgentKey(const char* pszAgent);
  static std::string RegisterCommand(const char* pszAgent, const std::string& strPath);

 private:
  bool FindKeyStoreFault(ToolError& error) const;
  bool FindRegistrationFault(ToolError& error) const;
  bool FindCoreAgentFault(ToolError& error) const;

  std::string m_strLibrary;
};
