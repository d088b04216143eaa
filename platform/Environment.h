// Settings the agent takes from its environment.
#pragma once

#include <string>

namespace tov::platform {

// The value of the environment variable pszName, or empty when it is unset.
// Every setting that chooses which files, libraries, scripts or shared
// objects the agent uses is read here. The value is read with the C
// library's secure_getenv: in a process whose rights were raised (setuid,
// setgid, file capabilities) every setting reads as unset, so the caller
// that started it cannot point the raised process at its own files.
std::string EnvironmentSetting(const char* pszName);

}  // namespace tov::platform
