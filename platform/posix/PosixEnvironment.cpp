/*
 * Reads an environment variable, giving an empty string when it is unset, the name is null or the
 * process runs in secure-execution mode.
 */
#include <cstdlib>

#include "platform/Environment.h"

namespace tov::platform {

std::string EnvironmentSetting(const char* pszName) {
  const char* pszValue = pszName != nullptr ? secure_getenv(pszName) : nullptr;
  return pszValue != nullptr ? std::string(pszValue) : std::string();
}

}  // namespace tov::platform
