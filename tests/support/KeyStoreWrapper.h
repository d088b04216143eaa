// A key store that hands every call on to the one installed before it, and
// installs itself as the process's store for its lifetime. A test derives
// from it and overrides only the calls it makes fail, so a full disk or a
// store kept busy by another process can be shown in-process while the
// real store does all the rest.
#pragma once

#include <functional>

#include "platform/KeyStore.h"

namespace testsupport {

class KeyStoreWrapper : public tov::platform::KeyStore {
 public:
  KeyStoreWrapper() : m_target(tov::platform::GetKeyStore()) { m_pPrevious = tov::platform::SetKeyStore(this); }
  ~KeyStoreWrapper() override { tov::platform::SetKeyStore(m_pPrevious); }
  KeyStoreWrapper(const KeyStoreWrapper&) = delete;
  KeyStoreWrapper& operator=(const KeyStoreWrapper&) = delete;

  LONG OpenKey(HKEY hParent, const wchar_t* pszSubKey, bool bWrite, HKEY* phKey) override {
    return m_target.OpenKey(hParent, pszSubKey, bWrite, phKey);
  }
  LONG CreateKey(HKEY hParent, const wchar_t* pszSubKey, bool bWrite, bool bVolatile, HKEY* phKey,
                 bool* pbCreated) override {
    return m_target.CreateKey(hParent, pszSubKey, bWrite, bVolatile, phKey, pbCreated);
  }
  LONG CloseKey(HKEY hKey) override { return m_target.CloseKey(hKey); }
  LONG QueryValue(HKEY hKey, const wchar_t* pszName, DWORD* pdwType, BYTE* pData, DWORD* pcbData) override {
    return m_target.QueryValue(hKey, pszName, pdwType, pData, pcbData);
  }
  LONG SetValue(HKEY hKey, const wchar_t* pszName, DWORD dwType, const BYTE* pData, DWORD cbData) override {
    return m_target.SetValue(hKey, pszName, dwType, pData, cbData);
  }
  LONG DeleteValue(HKEY hKey, const wchar_t* pszName) override { return m_target.DeleteValue(hKey, pszName); }
  LONG DeleteKey(HKEY hParent, const wchar_t* pszSubKey) override { return m_target.DeleteKey(hParent, pszSubKey); }
  LONG EnumKey(HKEY hKey, DWORD dwIndex, wchar_t* pszName, DWORD* pcchName) override {
    return m_target.EnumKey(hKey, dwIndex, pszName, pcchName);
  }
  LONG EnumValue(HKEY hKey, DWORD dwIndex, wchar_t* pszName, DWORD* pcchName, DWORD* pdwType, BYTE* pData,
                 DWORD* pcbData) override {
    return m_target.EnumValue(hKey, dwIndex, pszName, pcchName, pdwType, pData, pcbData);
  }
  LONG FlushKey(HKEY hKey) override { return m_target.FlushKey(hKey); }
  LONG RunAtomically(HKEY hKey, const std::function<LONG()>& fnBody) override {
    return m_target.RunAtomically(hKey, fnBody);
  }

 protected:
  tov::platform::KeyStore& Target() { return m_target; }

 private:
  tov::platform::KeyStore& m_target;
  tov::platform::KeyStore* m_pPrevious = nullptr;
};

}  // namespace testsupport
