// Which of the agent's libraries the calling process has mapped, read from
// /proc/self/maps: what a host can check after it unloaded the agent.
#pragma once

#include <fstream>
#include <string>

namespace fcoetest {

// "mapped NAME" for each of the agent, vendor and core agent libraries that
// is mapped, in that order, or "mapped none".
inline std::string MappedLibraries() {
  std::ifstream maps("/proc/self/maps");
  const std::string strMaps((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  std::string strResult;
  for (const char* pszName : {"libFcoeAgnt.so", "libkavelhapi.so", "libCoreAgnt.so"}) {
    if (strMaps.find(std::string("/") + pszName) != std::string::npos) {
      strResult += std::string(strResult.empty() ? "" : " ") + pszName;
    }
  }
  return "mapped " + (strResult.empty() ? std::string("none") : strResult);
}

}  // namespace fcoetest
