/*
 * Selects the key store in use, works out the path of its file and translates between predefined
 * root handles and their names. The store comes from an atomic pointer with the system store as
 * fallback, while the path depends on the environment alone, so installing another store does not
 * change it. Both name lookups go through the one table of roots.
 */
#include "platform/KeyStore.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "platform/Environment.h"
#include "platform/KeyNames.h"

namespace tov::platform {
namespace {

struct RootName {
  HKEY hKey;
  const wchar_t* pszName;
  // Null for a root without a short form; lookups must test it before folding, since a
  // std::wstring cannot be built from null.
  const wchar_t* pszShort;
};

const RootName kRoots[] = {
    {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT", L"HKCR"},
    {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", L"HKCU"},
    {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"HKLM"},
    {HKEY_USERS, L"HKEY_USERS", L"HKU"},
    {HKEY_PERFORMANCE_DATA, L"HKEY_PERFORMANCE_DATA", nullptr},
    {HKEY_CURRENT_CONFIG, L"HKEY_CURRENT_CONFIG", L"HKCC"},
    {HKEY_DYN_DATA, L"HKEY_DYN_DATA", nullptr},
};

std::atomic<KeyStore*> g_pStore{nullptr};

}  // namespace

KeyStore& GetKeyStore() {
  KeyStore* pStore = g_pStore.load(std::memory_order_acquire);
  return pStore != nullptr ? *pStore : SystemKeyStore();
}

KeyStore* SetKeyStore(KeyStore* pStore) { return g_pStore.exchange(pStore, std::memory_order_acq_rel); }

std::string KeyStorePath() {
  const std::string strPath = EnvironmentSetting(kKeyStoreEnv);
  return !strPath.empty() ? strPath : std::string(kDefaultKeyStorePath);
}

const wchar_t* PredefinedKeyName(HKEY hKey) {
  // A handle that is not in the table, such as one opened on a subkey, ends in nullptr.
  for (const RootName& root : kRoots) {
    if (root.hKey == hKey) return root.pszName;
  }
  return nullptr;
}

HKEY PredefinedKeyFromName(const std::wstring& strName) {
  // Both sides are folded, so "hklm" matches the short form L"HKLM" whatever case either is
  // written in.
  std::wstring strFolded = FoldName(strName);
  for (const RootName& root : kRoots) {
    if (strFolded == FoldName(root.pszName) || (root.pszShort != nullptr && strFolded == FoldName(root.pszShort))) {
      return root.hKey;
    }
  }
  return nullptr;
}

}  // namespace tov::platform
