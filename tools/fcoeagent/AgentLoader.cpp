// This program is a host of the agent, not part of it, so it uses the
// system loader directly.
#include "tools/fcoeagent/AgentLoader.h"

#include <dlfcn.h>
#include <link.h>

AgentLoader::~AgentLoader() {
  if (m_hLibrary != nullptr) {
    dlclose(m_hLibrary);
  }
}

bool AgentLoader::Load(const std::string& strPath, std::string& strError) {
  m_hLibrary = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_hLibrary == nullptr) {
    // dlerror hands out the pending message once and then clears it, so a single call has to serve
    // both the test and the text.
    const char* pszError = dlerror();
    strError = pszError != nullptr ? pszError : "cannot load " + strPath;
    return false;
  }
  struct link_map* pMap = nullptr;
  // A bare soname does not tell which file was picked, so the name comes from the loader's link
  // map; strPath stands in when that query fails.
  m_strLoadedPath = dlinfo(m_hLibrary, RTLD_DI_LINKMAP, &pMap) == 0 && pMap != nullptr ? pMap->l_name : strPath;
  m_pfnGetFcoeAgent = reinterpret_cast<PFN_GetFcoeAgent>(dlsym(m_hLibrary, "GetFcoeAgent"));
  if (m_pfnGetFcoeAgent == nullptr) {
    // The handle stays open on this path until the destructor closes it.
    strError = strPath + " does not export GetFcoeAgent";
    return false;
  }
  return true;
}

CTovFcoeAgentIntf* AgentLoader::GetAgent() { return m_pfnGetFcoeAgent != nullptr ? m_pfnGetFcoeAgent() : nullptr; }

std::string AgentLoader::DefaultLibraryPath() { return FCOEAGENT_LIBRARY_SONAME; }
