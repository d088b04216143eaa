#include <windows.h>

#include <string>

#include "platform/Environment.h"

namespace tov::platform {
namespace {

std::wstring Widen(const char* psz) {
  const int nChars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, psz, -1, nullptr, 0);
  if (nChars <= 0) return std::wstring();
  std::wstring str(static_cast<std::size_t>(nChars), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, psz, -1, str.data(), nChars);
  str.resize(static_cast<std::size_t>(nChars - 1));
  return str;
}

std::string Narrow(const std::wstring& str) {
  if (str.empty()) return std::string();
  const int nLen = static_cast<int>(str.size());
  const int nBytes = WideCharToMultiByte(CP_UTF8, 0, str.data(), nLen, nullptr, 0, nullptr, nullptr);
  if (nBytes <= 0) return std::string();
  std::string strOut(static_cast<std::size_t>(nBytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, str.data(), nLen, strOut.data(), nBytes, nullptr, nullptr);
  return strOut;
}

}  // namespace

// The process's environment block holds UTF-16; the agent's settings are
// read as UTF-8. The value may change between the size query and the read
// (another thread), so the read is repeated until it fits.
std::string EnvironmentSetting(const char* pszName) {
  if (pszName == nullptr) return std::string();
  const std::wstring strName = Widen(pszName);
  if (strName.empty()) return std::string();
  std::wstring strValue(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD dwLen = GetEnvironmentVariableW(strName.c_str(), strValue.data(), static_cast<DWORD>(strValue.size()));
    if (dwLen == 0) return std::string();  // unset (ERROR_ENVVAR_NOT_FOUND) or empty
    if (dwLen < strValue.size()) {
      strValue.resize(dwLen);
      return Narrow(strValue);
    }
    strValue.assign(dwLen, L'\0');
  }
}

}  // namespace tov::platform
