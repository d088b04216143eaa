#include "tools/tovreg/RegDocument.h"

#include "platform/KeyNames.h"
#include "platform/KeyStore.h"

namespace tovreg {

std::wstring KeyDisplayName(HKEY hRoot, const std::wstring& strPath) {
  const wchar_t* pszRoot = tov::platform::PredefinedKeyName(hRoot);
  std::wstring strName = pszRoot != nullptr ? pszRoot : L"?";
  return strPath.empty() ? strName : strName + L"\\" + strPath;
}

size_t KeyDepth(const std::wstring& strPath) {
  if (strPath.empty()) return 0;
  size_t nDepth = 1;
  for (wchar_t c : strPath) nDepth += c == L'\\' ? 1 : 0;
  return nDepth;
}

bool ParseKeyName(const std::wstring& strName, HKEY& hRoot, std::wstring& strPath) {
  size_t nSep = strName.find(L'\\');
  hRoot = tov::platform::PredefinedKeyFromName(strName.substr(0, nSep));
  strPath = nSep == std::wstring::npos ? L"" : strName.substr(nSep + 1);
  // The store takes paths as C strings and would open only the part before
  // a NUL: another key than the one named.
  if (strPath.find(L'\0') != std::wstring::npos) return false;
  std::vector<std::wstring> vecNames;
  if (hRoot == nullptr || tov::platform::SplitKeyPath(strPath.c_str(), vecNames) != ERROR_SUCCESS) return false;
  // The path as the store keeps it, without the one trailing backslash the
  // store allows; with it, the writer would write a name that reads back
  // as another.
  if (!strPath.empty() && strPath.back() == L'\\') strPath.pop_back();
  return true;
}

}  // namespace tovreg
