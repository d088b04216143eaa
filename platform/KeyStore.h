// The key store: the Linux stand-in for the Windows registry. A tree of keys
// under predefined roots; each key holds named values of a REG_* type. The
// calls follow the shape of the Win32 Reg* functions and return their codes
// (TovWinTypes.h): ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key or
// value, ERROR_ACCESS_DENIED for a write without write access or to a store
// file the process may not write, ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS,
// ERROR_KEY_DELETED for a handle whose key was deleted, ERROR_INVALID_HANDLE,
// ERROR_REGISTRY_CORRUPT for a damaged store file, ERROR_BUSY when a writer
// held the store for longer than the busy timeout without any other writer
// getting through (readers never wait, nor make a writer wait).
//
// Key and value names compare without regard to case (see FoldName in
// KeyNames.h). Value data is kept as the exact bytes given, with its type.
//
// Thread-safety: every call may be made from any thread. Handles are
// process-wide; a handle is used by one thread at a time or guarded by its
// owner, like any Win32 key handle.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "FcoeAgent/TovWinTypes.h"

namespace tov::platform {

class KeyStore {
 public:
  virtual ~KeyStore() = default;

  // Opens the key at pszSubKey below hParent (a predefined root or a handle
  // of this store). A null or empty path opens hParent's own key again.
  // bWrite asks for write access as well as read access; it is refused with
  // ERROR_ACCESS_DENIED when the store file may not be written.
  virtual LONG OpenKey(HKEY hParent, const wchar_t* pszSubKey, bool bWrite, HKEY* phKey) = 0;
  // Opens the key, creating it and any missing key above it. New keys are
  // volatile (gone after the next boot) when bVolatile is set; an existing
  // key keeps its kind. A volatile key takes only volatile children
  // (ERROR_CHILD_MUST_BE_VOLATILE). pbCreated, when given, tells whether the
  // last key of the path was created.
  virtual LONG CreateKey(HKEY hParent, const wchar_t* pszSubKey, bool bWrite, bool bVolatile, HKEY* phKey,
                         bool* pbCreated) = 0;
  // Releases a handle. Closing a predefined root succeeds and does nothing.
  virtual LONG CloseKey(HKEY hKey) = 0;

  // Reads a value (null or empty name: the key's default value). pdwType
  // receives the type. With pData null, *pcbData receives the size. With a
  // buffer too small, *pcbData receives the size, the buffer is untouched
  // and the result is ERROR_MORE_DATA (the type is still reported).
  virtual LONG QueryValue(HKEY hKey, const wchar_t* pszName, DWORD* pdwType, BYTE* pData, DWORD* pcbData) = 0;
  // Stores cbData bytes as the value's data and dwType as its type,
  // replacing any earlier value of the same name. Needs write access.
  virtual LONG SetValue(HKEY hKey, const wchar_t* pszName, DWORD dwType, const BYTE* pData, DWORD cbData) = 0;
  virtual LONG DeleteValue(HKEY hKey, const wchar_t* pszName) = 0;
  // Deletes the key at pszSubKey below hParent together with its values. A
  // key that still has subkeys is not deleted (ERROR_ACCESS_DENIED), nor is a
  // root. Handles still open on the key fail with ERROR_KEY_DELETED.
  virtual LONG DeleteKey(HKEY hParent, const wchar_t* pszSubKey) = 0;

  // Names the dwIndex-th subkey (in case-insensitive name order) or value
  // (in order of creation). *pcchName is the buffer's capacity in
  // characters, terminator included, and receives the name's length; a name
  // that does not fit gives ERROR_MORE_DATA. Past the last entry:
  // ERROR_NO_MORE_ITEMS. EnumValue's pdwType, pData and pcbData are optional
  // and follow QueryValue.
  virtual LONG EnumKey(HKEY hKey, DWORD dwIndex, wchar_t* pszName, DWORD* pcchName) = 0;
  virtual LONG EnumValue(HKEY hKey, DWORD dwIndex, wchar_t* pszName, DWORD* pcchName, DWORD* pdwType, BYTE* pData,
                         DWORD* pcbData) = 0;

  // Every completed call is already on disk; this only checks the handle.
  virtual LONG FlushKey(HKEY hKey) = 0;

  // Runs fnBody as one transaction of the store file that hKey (a root or a
  // handle) belongs to: when fnBody returns anything but ERROR_SUCCESS, or a
  // call inside fails to commit, nothing fnBody changed remains. Other
  // threads and processes that write wait for the store meanwhile; readers
  // go on reading what was there before. Returns fnBody's result, or the
  // store's own error.
  virtual LONG RunAtomically(HKEY hKey, const std::function<LONG()>& fnBody) = 0;
};

// The key store every component uses: the real one below, unless a test
// installed its own to make a fault no real store file gives on demand (a
// full disk, a store kept busy). The caller keeps ownership and puts the
// previous one back (nullptr = the real store).
KeyStore& GetKeyStore();
KeyStore* SetKeyStore(KeyStore* pStore);

// The process's real key store. Keys under the predefined roots live in the
// database file named by the environment variable TOV_REGISTRY, or
// kDefaultKeyStorePath when it is unset or empty. The variable is read
// whenever a root is used, so a process that changes it reaches the new file
// from then on; handles opened earlier stay with their own file.
KeyStore& SystemKeyStore();

// A key store whose roots always live in the file strPath (tools and tests).
std::unique_ptr<KeyStore> OpenKeyStore(const std::string& strPath);

constexpr const char* kDefaultKeyStorePath = "/var/lib/fcoeagent/registry.db";
constexpr const char* kKeyStoreEnv = "TOV_REGISTRY";

// The file GetKeyStore uses for the roots right now.
std::string KeyStorePath();

// Why a store file cannot be at strPath because of its folder: "the key
// store folder F does not exist: <the system's error text>" (or "cannot be
// reached: ..." for another failure); empty when the folder is there.
std::string KeyStoreFolderProblem(const std::string& strPath);

// The system's error text when the kernel refuses this process reading and
// writing the store file (EACCES, EPERM): "Permission denied"; empty when it
// may, or when another error stands in the way.
std::string KeyStoreDeniedText(const std::string& strPath);

// The root name of a predefined key ("HKEY_LOCAL_MACHINE"), or nullptr.
const wchar_t* PredefinedKeyName(HKEY hKey);
// The predefined key named strName (full name or the short forms HKLM, HKCU,
// HKCR, HKU, HKCC; any case), or nullptr.
HKEY PredefinedKeyFromName(const std::wstring& strName);

}  // namespace tov::platform
