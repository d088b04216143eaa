#include <windows.h>

#include <string>

#include "platform/KeptForProcess.h"
#include "platform/KeyStore.h"
#include "platform/NamedMutex.h"

namespace tov::platform {
namespace {

// The agent is a 64-bit DLL, but a 32-bit host would otherwise be redirected
// to the WOW6432Node copy of HKLM\SOFTWARE: the agent's keys are always
// the 64-bit ones.
constexpr REGSAM kView = KEY_WOW64_64KEY;

// Serialises the read-modify-write bodies of RunAtomically across every
// process of the machine.
constexpr const wchar_t* kAtomicMutexName = L"Global\\FcoeAgentKeyStoreEdit";
constexpr DWORD kAtomicWaitMs = 30000;

REGSAM Access(bool bWrite) { return KEY_READ | (bWrite ? KEY_WRITE : 0) | kView; }

const wchar_t* OrEmpty(const wchar_t* psz) { return psz != nullptr ? psz : L""; }

// The calls are the registry's own; only the pointer types differ from the
// interface (LPBYTE, LPDWORD) and need no conversion.
class WinRegistryKeyStore final : public KeyStore {
 public:
  LONG OpenKey(HKEY hParent, const wchar_t* pszSubKey, bool bWrite, HKEY* phKey) override {
    return RegOpenKeyExW(hParent, OrEmpty(pszSubKey), 0, Access(bWrite), phKey);
  }

  LONG CreateKey(HKEY hParent, const wchar_t* pszSubKey, bool bWrite, bool bVolatile, HKEY* phKey,
                 bool* pbCreated) override {
    DWORD dwDisposition = 0;
    const DWORD dwOptions = bVolatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE;
    const LONG lResult = RegCreateKeyExW(hParent, OrEmpty(pszSubKey), 0, nullptr, dwOptions, Access(bWrite), nullptr,
                                         phKey, &dwDisposition);
    if (pbCreated != nullptr) *pbCreated = lResult == ERROR_SUCCESS && dwDisposition == REG_CREATED_NEW_KEY;
    return lResult;
  }

  LONG CloseKey(HKEY hKey) override {
    if (PredefinedKeyName(hKey) != nullptr) return ERROR_SUCCESS;
    return RegCloseKey(hKey);
  }

  LONG QueryValue(HKEY hKey, const wchar_t* pszName, DWORD* pdwType, BYTE* pData, DWORD* pcbData) override {
    return RegQueryValueExW(hKey, pszName, nullptr, pdwType, pData, pcbData);
  }

  LONG SetValue(HKEY hKey, const wchar_t* pszName, DWORD dwType, const BYTE* pData, DWORD cbData) override {
    return RegSetValueExW(hKey, pszName, 0, dwType, pData, cbData);
  }

  LONG DeleteValue(HKEY hKey, const wchar_t* pszName) override { return RegDeleteValueW(hKey, pszName); }

  // The registry itself refuses a key with subkeys (ERROR_ACCESS_DENIED).
  LONG DeleteKey(HKEY hParent, const wchar_t* pszSubKey) override {
    return RegDeleteKeyExW(hParent, OrEmpty(pszSubKey), kView, 0);
  }

  LONG EnumKey(HKEY hKey, DWORD dwIndex, wchar_t* pszName, DWORD* pcchName) override {
    return RegEnumKeyExW(hKey, dwIndex, pszName, pcchName, nullptr, nullptr, nullptr, nullptr);
  }

  LONG EnumValue(HKEY hKey, DWORD dwIndex, wchar_t* pszName, DWORD* pcchName, DWORD* pdwType, BYTE* pData,
                 DWORD* pcbData) override {
    return RegEnumValueW(hKey, dwIndex, pszName, pcchName, nullptr, pdwType, pData, pcbData);
  }

  LONG FlushKey(HKEY hKey) override { return RegFlushKey(hKey); }

  // Each registry call is atomic by itself; what the agent runs here is a
  // read followed by at most one write (the multi-string edits), so holding
  // a machine-wide mutex around the body is what keeps another process's
  // edit from being lost. A body that fails before its write leaves nothing.
  LONG RunAtomically(HKEY hKey, const std::function<LONG()>& fnBody) override {
    if (hKey == nullptr) return ERROR_INVALID_HANDLE;
    NamedMutexLock lock(kAtomicMutexName, kAtomicWaitMs);
    switch (lock.Result()) {
      case MutexWait::Acquired:
      case MutexWait::Abandoned:  // the holder died; the registry itself is whole
        return fnBody();
      case MutexWait::TimedOut:
        return ERROR_BUSY;
      case MutexWait::Failed:
        break;
    }
    return ERROR_ACCESS_DENIED;
  }
};

}  // namespace

KeyStore& SystemKeyStore() {
  static auto* pStore = KeptForProcess(new WinRegistryKeyStore());
  return *pStore;
}

// The registry has no folder of its own that could be missing.
std::string KeyStoreFolderProblem(const std::string& /*strPath*/) { return {}; }

}  // namespace tov::platform
