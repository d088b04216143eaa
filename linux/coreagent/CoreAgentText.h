// UTF-8 <-> CTovString for core agents, through the conversions the agent
// library exports (a core agent is built against the public headers only).
#pragma once

#include <string>

#include "FcoeAgent/TovString.h"

namespace kavel::coreagent {

inline CTovString Wide(const std::string& strUtf8) {
  if (strUtf8.empty()) return CTovString();
  const int nSource = static_cast<int>(strUtf8.size());
  int nNeeded = CTovString::TovMultiByteToWideChar(65001, 0, strUtf8.data(), nSource, nullptr, 0);
  if (nNeeded <= 0) return CTovString();
  std::wstring strWide(static_cast<size_t>(nNeeded), L'\0');
  CTovString::TovMultiByteToWideChar(65001, 0, strUtf8.data(), nSource, strWide.data(), nNeeded);
  return CTovString(strWide.c_str());
}

inline std::string Narrow(const CTovString& str) {
  const wchar_t* psz = str;
  int nNeeded = CTovString::TovWideCharToMultiByte(65001, 0, psz, -1, nullptr, 0, nullptr, nullptr);
  if (nNeeded <= 1) return {};
  std::string strUtf8(static_cast<size_t>(nNeeded), '\0');
  CTovString::TovWideCharToMultiByte(65001, 0, psz, -1, strUtf8.data(), nNeeded, nullptr, nullptr);
  strUtf8.resize(static_cast<size_t>(nNeeded - 1));
  return strUtf8;
}

}  // namespace kavel::coreagent
