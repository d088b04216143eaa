// What tovreg does to a key store: whole files in and out, single values,
// key trees.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/KeyStore.h"
#include "tools/tovreg/RegDocument.h"

namespace tovreg {

// Results are the key store's codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ...). Not thread-safe; one object per command.
class CRegStore {
 public:
  explicit CRegStore(tov::platform::KeyStore& store) : m_store(store) {}

  // Applies doc in one transaction: keys created, values set, [-KEY] trees
  // and "name"=- values removed (missing ones are no error). On failure
  // nothing has changed, and nLine names the entry that failed.
  LONG Import(const RegDocument& doc, int& nLine);
  // Appends the key hRoot\strPath and every key below it, parents first,
  // with their names as stored (strPath may be spelled in any case). A null
  // hRoot exports every root that holds anything.
  LONG Export(HKEY hRoot, const std::wstring& strPath, RegDocument& doc);

  // The key's values, in the store's order (key.hRoot/strPath say which).
  LONG ReadValues(RegKeyEntry& key);
  // value.strName is the name as stored, whatever case strName is given in.
  LONG ReadValue(HKEY hRoot, const std::wstring& strPath, const std::wstring& strName, RegValueEntry& value);
  // Sets the value, creating the key (and its parents) when missing.
  LONG WriteValue(HKEY hRoot, const std::wstring& strPath, const RegValueEntry& value);
  LONG DeleteValue(HKEY hRoot, const std::wstring& strPath, const std::wstring& strName);
  // Deletes strPath below hParent and everything below it, atomically.
  LONG DeleteTree(HKEY hParent, const std::wstring& strPath);
  LONG ListSubKeys(HKEY hRoot, const std::wstring& strPath, std::vector<std::wstring>& vecNames);

 private:
  LONG ApplyKey(const RegKeyEntry& key, int& nLine);
  // The spelling the store keeps for a key path or a value name of hKey.
  LONG StoredPath(HKEY hRoot, const std::wstring& strPath, std::wstring& strStored);
  LONG StoredValueName(HKEY hKey, const std::wstring& strName, std::wstring& strStored);
  LONG RemoveTree(HKEY hParent, const std::wstring& strPath);

 public:
  struct WalkFrame;  // one open key of a tree walk (RegStore.cpp)

 private:
  using WalkStack = std::vector<std::unique_ptr<WalkFrame>>;

  LONG PushFrame(WalkStack& stack, HKEY hParent, const std::wstring& strName);
  LONG ExportTree(HKEY hRoot, const std::wstring& strPath, RegDocument& doc);
  LONG ExportFrame(WalkStack& stack, HKEY hParent, HKEY hRoot, const std::wstring& strName, std::wstring& strWalkPath,
                   RegDocument& doc);
  LONG ValuesOf(HKEY hKey, std::vector<RegValueEntry>& vecValues);
  LONG SubKeysOf(HKEY hKey, std::vector<std::wstring>& vecNames);

  tov::platform::KeyStore& m_store;
};

}  // namespace tovreg
