// CTovRegKey: one open key of the key store (the registry on Linux).
#pragma once

#include <vector>

#include "FcoeAgent/TovExport.h"
#include "FcoeAgent/TovString.h"
#include "FcoeAgent/TovWinTypes.h"

// Wraps one open key. Every operation keeps the Windows result code of its
// last key store call in m_lLastResult. Owned by one thread at a time: the
// enumeration index makes enumeration stateful.
class TOV_API CTovRegKey {
 public:
  CTovRegKey();
  explicit CTovRegKey(HKEY hKey);
  // A copy is closed: the handle is never shared or duplicated.
  CTovRegKey(const CTovRegKey& other);
  virtual ~CTovRegKey();

  // Leaves this object unchanged.
  CTovRegKey& operator=(const CTovRegKey& other);
  // Adopts hKey without closing a key held before.
  CTovRegKey& operator=(HKEY hKey);

  void Close();
  HKEY GetHKey() const;
  LONG LastResult() const;

  bool Open(HKEY hRoot, const CTovString& strPath, bool bWrite);
  bool Create(HKEY hRoot, const CTovString& strPath, bool bWrite, bool bVolatile);
  bool SubKeyExists(const CTovString& strPath);

  bool GetValue(const CTovString& strName, DWORD& dwValue);
  bool GetValue(const CTovString& strName, CTovString& strValue);
  bool GetValue(const CTovString& strName, std::vector<CTovString>& vecValue);
  bool GetValue(const CTovString& strName, BYTE* pBuffer, DWORD& dwSize);

  bool SetValue(const CTovString& strName, DWORD dwValue);
  bool SetValue(const CTovString& strName, CTovString strValue, bool bExpandable);
  bool SetValue(const CTovString& strName, std::vector<CTovString> vecValue);
  bool SetValue(const CTovString& strName, const BYTE* pBuffer, DWORD dwSize);

  DWORD GetRegType(const CTovString& strName);
  bool ValueExists(const CTovString& strName);
  bool DeleteValue(const CTovString& strName);

  bool AddValueToMultiString(const CTovString& strName, const CTovString& strText);
  bool RemoveValueFromMultiString(const CTovString& strName, const CTovString& strText);
  bool IsValueInMultiString(const CTovString& strName, const CTovString& strText);
  bool IsSubStringValueInMultiString(const CTovString& strName, const CTovString& strText, CTovString& strMatch);

  bool EnumSubKey(CTovString& strName);
  bool EnumValue(CTovString& strName);
  void ResetEnumeration();
  bool DeleteSubKey(const wchar_t* pszName);
  LONG FlushKey();

 private:
  void Init();
  LONG RemoveSubKey(const wchar_t* pszName);
  // Sets m_strKeyName to the root's prefix and strPath when hRoot is a
  // predefined root; leaves it alone for any other parent.
  void SetKeyName(HKEY hRoot, const CTovString& strPath);
  // Ends EnumSubKey/EnumValue on m_lLastResult: restarts the index after the
  // last entry, copies the name found on success.
  bool FinishEnum(const wchar_t* pszFound, CTovString& strName);

  HKEY m_hKey;
  bool m_bIsOpened;
  LONG m_lLastResult;
  DWORD m_dwEnumIndex;
  CTovString m_strKeyName;
};
