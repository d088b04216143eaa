// CHelper: locating and loading the maker's sibling libraries.
#include <cwctype>
#include <string>

#include "Common/Src/Helper.h"
#include "Common/Src/TovSecure.h"
#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovRegKey.h"
#include "FcoeAgent/TovTraceScope.h"

namespace {

constexpr const wchar_t* kSource = L"..\\..\\Common\\Src\\Helper";
constexpr const wchar_t* kTov2Key = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2";
constexpr const wchar_t* kQoraKey = L"SOFTWARE\\KAVEL\\Network_Services\\Qora";
constexpr const wchar_t* kAgentsKey = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\";
constexpr size_t kMaxPath = 260;

// How a group's folder is found. The registry rules read a string value and
// append fixed folder parts to it.
enum class Rule { AgentPath, Registry, SystemSearch };

struct LibraryGroup {
  Rule eRule;
  bool bByResourceName;  // compare the resource name instead of the base name
  const wchar_t* pszKey;
  const wchar_t* pszValue;
  const wchar_t* pszSubFolder;  // nullptr = the value's folder itself
  std::initializer_list<const wchar_t*> names;
};

// In the order they are tried. Rows beyond the agent's own libraries name
// the components the agent could look for beside it. The vendor library
// (kavelhapi) is a plug-in too: where a package installs it outside the
// loader's path, its full path is registered like the core agent's, and
// without that registration the loader's search order finds it.
const LibraryGroup kGroups[] = {
    {Rule::AgentPath, false, nullptr, nullptr, nullptr, {L"CoreAgnt", L"FcoeAgnt", L"kavelhapi"}},
    {Rule::Registry, false, kTov2Key, L"InstalledDir", L"Agent", {L"FcoeAgent"}},
    {Rule::Registry, false, kQoraKey, L"InstallDir", L"Qora", {L"QoraSvc"}},
    {Rule::Registry, true, kTov2Key, L"ResourcePath", nullptr, {L"FcoeAgntRes"}},
    {Rule::Registry, true, kQoraKey, L"InstallDir", L"Orvane/Resource", {L"TovCommonRes"}},
    {Rule::Registry, true, kQoraKey, L"InstallDir", L"Orvane/Hlp", {L"FcoeAgntHlp"}},
    {Rule::SystemSearch, false, nullptr, nullptr, nullptr, {L"TovColib"}},
};

bool EndsWithNoCase(const std::wstring& strText, const std::wstring& strEnd) {
  if (strText.size() < strEnd.size()) return false;
  const size_t nStart = strText.size() - strEnd.size();
  for (size_t i = 0; i < strEnd.size(); ++i) {
    if (std::towupper(static_cast<wint_t>(strText[nStart + i])) != std::towupper(static_cast<wint_t>(strEnd[i]))) {
      return false;
    }
  }
  return true;
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Linux library files keep their own name; every other name gets ".DLL",
// which the loader maps to lib<NAME>.so.
bool HasLibraryExtension(const std::wstring& strPath) {
  return EndsWithNoCase(strPath, L".DLL") || EndsWithNoCase(strPath, L".so") ||
         strPath.find(L".so.") != std::wstring::npos;
}

bool InGroup(const LibraryGroup& group, const CTovString& strBaseName, const CTovString& strResourceName) {
  const CTovString& strName = group.bByResourceName ? strResourceName : strBaseName;
  for (const wchar_t* pszRow : group.names) {
    if (strName.CompareI(pszRow)) return true;
  }
  return false;
}

CTovString JoinFolder(const CTovString& strFolder, const wchar_t* pszPart) {
  const std::wstring& str = strFolder.Str();
  if (str.empty() || IsSeparator(str.back())) return strFolder + CTovString(pszPart);
  return strFolder + CTovString(L"/") + CTovString(pszPart);
}

enum class Located {
  FullPath,     // the registry names the library file itself
  Folder,       // the registry names its folder
  SearchOrder,  // the system's library search order finds it
  NotFound,     // no group claims the name, or its value is missing
};

Located LocateLibrary(CHelper& helper, const CTovString& strBaseName, const CTovString& strResourceName,
                      CTovString& strFound) {
  for (const LibraryGroup& group : kGroups) {
    if (!InGroup(group, strBaseName, strResourceName)) continue;
    switch (group.eRule) {
      case Rule::AgentPath:
        if (helper.GetAgentInstalledDir(strBaseName, strFound)) return Located::FullPath;
        continue;  // not registered: a later group may still claim it
      case Rule::SystemSearch:
        return Located::SearchOrder;
      case Rule::Registry:
        if (!helper.GetPathFromRegistry(group.pszKey, group.pszValue, strFound)) return Located::NotFound;
        if (group.pszSubFolder != nullptr) strFound = JoinFolder(strFound, group.pszSubFolder);
        return Located::Folder;
    }
  }
  return Located::NotFound;
}

// Builds the file to load in a path buffer of the Windows size; a text that
// does not fit is refused (the safe copy reports it) and the buffer is empty.
bool BuildLibraryPath(Located eLocated, const CTovString& strFound, const CTovString& strBaseName,
                      const CTovString& strLibrary, wchar_t (&szPath)[kMaxPath]) {
  int nError = 0;
  switch (eLocated) {
    case Located::FullPath:
      nError = TovSafeCopy(kSource, __LINE__, szPath, strFound);
      break;
    case Located::Folder:
      nError = TovSafeCopy(kSource, __LINE__, szPath, strFound);
      if (nError == 0 && !strFound.IsEmpty() && !IsSeparator(strFound.Str().back())) {
        nError = TovSafeCat(kSource, __LINE__, szPath, L"/");
      }
      if (nError == 0) nError = TovSafeCat(kSource, __LINE__, szPath, strBaseName);
      break;
    case Located::SearchOrder:
      nError = TovSafeCopy(kSource, __LINE__, szPath, strBaseName);
      break;
    case Located::NotFound:
      g_TovDebug.Error(kSource, __LINE__, L"ERROR:  Unable to find path to library!  Defaulting to no path %s",
                       static_cast<const wchar_t*>(strLibrary));
      nError = TovSafeCopy(kSource, __LINE__, szPath, strLibrary);
      break;
  }
  if (nError == 0 && !HasLibraryExtension(szPath)) nError = TovSafeCat(kSource, __LINE__, szPath, L".DLL");
  return nError == 0;
}

}  // namespace

bool CHelper::GetPathFromRegistry(CTovString strKey, CTovString strValue, CTovString& strPath) {
  bool bResult = false;
  CTovTraceScope trace(L"CHelper::GetPathFromRegistry", &bResult);
  CTovRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, strKey, false)) {
    g_TovDebug.Print(L"GetPathFromRegistry() - Unable to open the registry key - exiting");
    return bResult;
  }
  CTovString strText;
  if (!key.GetValue(strValue, strText)) {
    g_TovDebug.Print(L"GetPathFromRegistry() - Unable to open the registry value - exiting");
    return bResult;
  }
  strPath = strText;
  bResult = true;
  return bResult;
}

bool CHelper::GetAgentInstalledDir(const CTovString& strAgent, CTovString& strPath) {
  CTovRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, CTovString(kAgentsKey) + strAgent, false)) return false;
  return key.GetValue(L"InstalledDir", strPath);
}

int CHelper::GetInstalledLanguage(CTovString& strLanguage) {
  CTovRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, kTov2Key, false)) return -1;
  return key.GetValue(L"InstalledLangShortString", strLanguage) ? 0 : -1;
}

int CHelper::GetLocalLanguage(CTovString& strLanguage) {
  CTovRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, kQoraKey, false)) return -1;
  return key.GetValue(L"LocalLanguage", strLanguage) ? 0 : -1;
}

bool CHelper::StripLibraryName(CTovString strLibrary, CTovString& strBaseName, CTovString& strResourceName) {
  bool bResult = true;
  CTovTraceScope trace(L"CHelper::StripLibraryName", &bResult);
  std::wstring strBase = strLibrary.Str();
  if (EndsWithNoCase(strBase, L".DLL")) strBase.resize(strBase.size() - 4);
  // Either separator ends a folder: registry texts may come from Windows.
  size_t nLast = strBase.find_last_of(L"\\/");
  if (nLast != std::wstring::npos) strBase.erase(0, nLast + 1);
  strBaseName = strBase;
  strResourceName = strBase;
  CTovString strLanguage;
  if (GetInstalledLanguage(strLanguage) != 0 && GetLocalLanguage(strLanguage) != 0) return bResult;
  if (EndsWithNoCase(strBase, strLanguage.Str())) {
    strResourceName = strBase.substr(0, strBase.size() - strLanguage.Length());
  }
  return bResult;
}

HMODULE CHelper::QoraLoadLibrary(CTovString strLibrary) {
  CTovTraceScope trace(L"CHelper::QoraLoadLibrary");
  CTovString strBaseName;
  CTovString strResourceName;
  StripLibraryName(strLibrary, strBaseName, strResourceName);
  CTovString strFound;
  Located eLocated = LocateLibrary(*this, strBaseName, strResourceName, strFound);
  wchar_t szPath[kMaxPath] = {};
  if (!BuildLibraryPath(eLocated, strFound, strBaseName, strLibrary, szPath)) {
    g_TovDebug.Print(L"QoraLoadLibrary() - the path of %s does not fit - not loaded",
                     static_cast<const wchar_t*>(strLibrary));
    return nullptr;
  }
  return tov::platform::GetDynamicLibrary().Load(szPath);
}
