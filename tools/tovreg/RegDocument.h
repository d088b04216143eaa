// The content of a registry export file, with value data in the form the key
// store keeps it (string types as wchar_t text).
#pragma once

#include <string>
#include <vector>

#include "FcoeAgent/TovWinTypes.h"

namespace tovreg {

struct RegValueEntry {
  int nLine = 0;         // where the value stands in its file (0: not from a file)
  std::wstring strName;  // empty: the key's default value ("@")
  bool bDelete = false;  // "name"=-
  DWORD dwType = REG_NONE;
  std::vector<BYTE> vecData;
};

struct RegKeyEntry {
  int nLine = 0;
  HKEY hRoot = nullptr;  // a predefined root
  std::wstring strPath;  // below the root; empty for the root itself
  bool bDelete = false;  // [-KEY]: the key and everything below it
  std::vector<RegValueEntry> vecValues;
};

struct RegDocument {
  std::vector<RegKeyEntry> vecKeys;
};

// The registry's own limit of key levels below a root: deeper keys are
// refused, so no file can make a tree too deep for the tools that walk it.
constexpr size_t kMaxKeyDepth = 512;

// The number of levels of a path below its root (0 for the root itself).
size_t KeyDepth(const std::wstring& strPath);

// The full name of a key, "HKEY_LOCAL_MACHINE\SOFTWARE\...".
std::wstring KeyDisplayName(HKEY hRoot, const std::wstring& strPath);

// Splits "ROOT\path" (full or short root names, any case) into root and
// path; false for an unknown root or a malformed path.
bool ParseKeyName(const std::wstring& strName, HKEY& hRoot, std::wstring& strPath);

}  // namespace tovreg
