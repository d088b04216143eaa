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

  // Loads the library at strPath (a path, or a file name the loader looks
  // up). On failure returns false and sets strError.
  bool Load(const std::string& strPath, std::string& strError);
  // The full path of the loaded file, as the loader found it.
  const std::string& LoadedPath() const { return m_strLoadedPath; }
  // GetFcoeAgent of the loaded library; null when the agent refused.
  CTovFcoeAgentIntf* GetAgent();

  // The agent library's soname: the loader finds the built library when
  // this program runs from the build tree (its build run path) and the
  // installed one otherwise. No path is built into the program.
  static std::string DefaultLibraryPath();

 private:
  void* m_hLibrary = nullptr;
  PFN_GetFcoeAgent m_pfnGetFcoeAgent = nullptr;
  std::string m_strLoadedPath;
};
