// Loads libFcoeAgnt.so the way a management host does and hands out the
// agent interface.
#pragma once

#include <string>

#include "FcoeAgent/FcoeAgentIntf.h"

class AgentLoader {
 public:
  AgentLoader() = default;
  ~AgentLoader();
  AgentLoader(const AgentLoader&) = delete;
  AgentLoader& operator=(const AgentLoader&) = delete;

  // Loads the library at strPath. On failure returns false and sets strError.
  bool Load(const std::string& strPath, std::string& strError);
  // GetFcoeAgent of the loaded library; null when the agent refused.
  CTovFcoeAgentIntf* GetAgent();

  // The built library when this program runs from the build tree, else the
  // installed one.
  static std::string DefaultLibraryPath();

 private:
  void* m_hLibrary = nullptr;
  PFN_GetFcoeAgent m_pfnGetFcoeAgent = nullptr;
};
