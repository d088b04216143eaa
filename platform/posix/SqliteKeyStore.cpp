/*
 * Serves registry-style calls on handles by turning each handle into a connection, a key row and
 * an access right. Predefined roots resolve through the path function and a cache of connections;
 * other handles come from a table that OpenKey and CreateKey fill and CloseKey empties. An
 * operation then locks the connection's mutex, checks that the key still exists and runs its
 * statements, with writes inside a transaction. Results are copied to the caller's buffers after
 * the database work has succeeded.
 */
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/KeptForProcess.h"
#include "platform/KeyNames.h"
#include "platform/KeyStore.h"
#include "platform/posix/SqliteKeyDb.h"

namespace tov::platform {
namespace {

using posix::FileId;
using posix::KeyRow;
using posix::SqliteKeyDb;

constexpr std::uintptr_t kRootBase = 0x80000000u;
constexpr std::uintptr_t kRootCount = 7;
// Not zero, so no handle looks like the null that a failed open leaves, and well below the range
// of the predefined roots.
constexpr std::uintptr_t kFirstHandle = 0x1000;

bool IsPredefined(HKEY hKey) {
  auto uValue = reinterpret_cast<std::uintptr_t>(hKey);
  return uValue >= kRootBase && uValue < kRootBase + kRootCount;
}

// A null name means the same as an empty one, which is an ordinary name in the store.
std::wstring NameOf(const wchar_t* pszName) { return pszName != nullptr ? pszName : L""; }

// What a handle stands for: a key of one store file, and the access granted.
struct Target {
  // Shared ownership keeps the connection open for as long as a handle uses it, even after the
  // path has come to name another file.
  std::shared_ptr<SqliteKeyDb> spDb;
  // Only the id is held, so the key may be deleted while the handle is open; each use checks for
  // it again.
  std::int64_t nId = 0;
  bool bWrite = false;
};

// Runs fn as one transaction of db. Caller holds db.Mutex().
template <class Fn>
LONG InTransaction(SqliteKeyDb& db, Fn fn) {
  LONG lResult = db.Begin();
  if (lResult != ERROR_SUCCESS) return lResult;
  // An exception must not skip the Rollback, or the transaction would stay open and the depth
  // would be wrong for every later call.
  try {
    lResult = fn();
  } catch (...) {
    lResult = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (lResult != ERROR_SUCCESS) {
    db.Rollback();
    return lResult;
  }
  return db.Commit();
}

// Follows vecNames down from row. With bCreate, missing keys are added (the
// caller holds a transaction); else the first missing one ends the walk
// with ERROR_FILE_NOT_FOUND. Caller holds db.Mutex().
LONG Descend(SqliteKeyDb& db, KeyRow& row, const std::vector<std::wstring>& vecNames, bool bCreate, bool bVolatile,
             bool* pbCreated) {
  // Checks the starting key even when vecNames is empty, and fills in bVolatile, which the rule
  // for new children below needs.
  LONG lResult = db.GetKey(row.nId, row);
  for (size_t i = 0; lResult == ERROR_SUCCESS && i < vecNames.size(); ++i) {
    KeyRow next;
    lResult = db.FindChild(row.nId, vecNames[i], next);
    if (lResult == ERROR_FILE_NOT_FOUND && bCreate) {
      // A persistent key under a volatile one would be lost with its parent at the next boot.
      if (row.bVolatile && !bVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
      lResult = db.AddChild(row.nId, vecNames[i], bVolatile, next);
      // Reports on the last name only. For A\B\C with only A present, B and C are both added and
      // the flag is set when C is.
      if (pbCreated != nullptr && i + 1 == vecNames.size()) *pbCreated = lResult == ERROR_SUCCESS;
    }
    // On failure row stays at the deepest key reached, so a caller that walks again must first set
    // it back to the start.
    if (lResult == ERROR_SUCCESS) row = next;
  }
  return lResult;
}

LONG CopyName(const std::wstring& strName, wchar_t* pszName, DWORD* pcchName) {
  if (pszName == nullptr || pcchName == nullptr) return ERROR_INVALID_PARAMETER;
  // The count includes the terminator on the way in and leaves it out on the way out: "abc" needs
  // room for 4 and reports 3. When the room is too small the count is left unchanged.
  if (strName.size() + 1 > *pcchName) return ERROR_MORE_DATA;
  std::memcpy(pszName, strName.c_str(), (strName.size() + 1) * sizeof(wchar_t));
  *pcchName = static_cast<DWORD>(strName.size());
  return ERROR_SUCCESS;
}

// With a null pData this only reports type and size. A buffer that is too small still gets both: 4
// bytes of data and room for 2 set *pcbData to 4 and return ERROR_MORE_DATA.
LONG CopyData(DWORD dwType, const std::vector<BYTE>& vecData, DWORD* pdwType, BYTE* pData, DWORD* pcbData) {
  if (pData != nullptr && pcbData == nullptr) return ERROR_INVALID_PARAMETER;
  if (pdwType != nullptr) *pdwType = dwType;
  if (pcbData == nullptr) return ERROR_SUCCESS;
  auto cbData = static_cast<DWORD>(vecData.size());
  if (pData != nullptr) {
    if (*pcbData < cbData) {
      *pcbData = cbData;
      return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (cbData != 0) std::memcpy(pData, vecData.data(), cbData);
  }
  *pcbData = cbData;
  return ERROR_SUCCESS;
}

// Handles are numbers handed out from kFirstHandle up; the predefined roots
// resolve to the root rows of the file m_fnPath names at the time of use.
// m_csTable guards the handle table and the connection cache; it is never
// taken while a caller waits for a connection's mutex, only briefly inside.
class SqliteKeyStore final : public KeyStore {
 public:
  explicit SqliteKeyStore(std::function<std::string()> fnPath) : m_fnPath(std::move(fnPath)) {}

  LONG OpenKey(HKEY hParent, const wchar_t* pszSubKey, bool bWrite, HKEY* phKey) override {
    if (phKey == nullptr) return ERROR_INVALID_PARAMETER;
    *phKey = nullptr;
    std::vector<std::wstring> vecNames;
    Target target;
    LONG lResult = SplitKeyPath(pszSubKey, vecNames);
    // Opening never creates the store file; below a predefined root a missing file gives
    // ERROR_FILE_NOT_FOUND.
    if (lResult == ERROR_SUCCESS) lResult = Resolve(hParent, false, target);
    if (lResult != ERROR_SUCCESS) return lResult;
    KeyRow row{target.nId, false};
    {
      std::lock_guard lock(target.spDb->Mutex());
      if (bWrite && target.spDb->IsReadOnly()) return ERROR_ACCESS_DENIED;
      // A path takes one statement per name. One read lock around them also makes the whole walk
      // see the same state of the file.
      target.spDb->BeginRead();
      lResult = Descend(*target.spDb, row, vecNames, false, false, nullptr);
      target.spDb->EndRead();
    }
    if (lResult == ERROR_SUCCESS) *phKey = AddHandle(Target{target.spDb, row.nId, bWrite});
    return lResult;
  }

  LONG CreateKey(HKEY hParent, const wchar_t* pszSubKey, bool bWrite, bool bVolatile, HKEY* phKey,
                 bool* pbCreated) override {
    if (phKey == nullptr) return ERROR_INVALID_PARAMETER;
    *phKey = nullptr;
    if (pbCreated != nullptr) *pbCreated = false;
    std::vector<std::wstring> vecNames;
    Target target;
    LONG lResult = SplitKeyPath(pszSubKey, vecNames);
    if (lResult == ERROR_SUCCESS) lResult = Resolve(hParent, true, target);
    if (lResult != ERROR_SUCCESS) return lResult;
    SqliteKeyDb& db = *target.spDb;
    KeyRow row{target.nId, false};
    {
      std::lock_guard lock(db.Mutex());
      // A key that exists is only opened, which a read-only file allows.
      lResult = Descend(db, row, vecNames, false, bVolatile, nullptr);
      if (lResult == ERROR_FILE_NOT_FOUND) {
        // The first walk held no write lock, so another process may have added or removed keys
        // since. The walk is repeated from the start under the lock; if the key has appeared
        // meanwhile it is simply opened and *pbCreated stays false. In a read-only file Begin
        // refuses with ERROR_ACCESS_DENIED.
        lResult = InTransaction(db, [&] {
          row = KeyRow{target.nId, false};
          return Descend(db, row, vecNames, true, bVolatile, pbCreated);
        });
        // The walk may have set the flag before the commit failed, and then nothing was created.
        if (lResult != ERROR_SUCCESS && pbCreated != nullptr) *pbCreated = false;
      } else if (lResult == ERROR_SUCCESS && bWrite && db.IsReadOnly()) {
        lResult = ERROR_ACCESS_DENIED;
      }
    }
    if (lResult == ERROR_SUCCESS) *phKey = AddHandle(Target{target.spDb, row.nId, bWrite});
    return lResult;
  }

  LONG CloseKey(HKEY hKey) override {
    if (IsPredefined(hKey)) return ERROR_SUCCESS;
    // Locals are destroyed in reverse order, so this must stay declared above the lock.
    Target released;  // the connection may close here, outside the lock
    std::lock_guard lock(m_csTable);
    auto it = m_mapHandles.find(reinterpret_cast<std::uintptr_t>(hKey));
    // Also the answer to a second close, since handle numbers are not used again.
    if (it == m_mapHandles.end()) return ERROR_INVALID_HANDLE;
    released = std::move(it->second);
    m_mapHandles.erase(it);
    return ERROR_SUCCESS;
  }

  LONG QueryValue(HKEY hKey, const wchar_t* pszName, DWORD* pdwType, BYTE* pData, DWORD* pcbData) override {
    Target target;
    LONG lResult = Resolve(hKey, false, target);
    if (lResult != ERROR_SUCCESS) return lResult;
    DWORD dwType = REG_NONE;
    std::vector<BYTE> vecData;
    {
      std::lock_guard lock(target.spDb->Mutex());
      // Needs no separate check of the key, because ReadValue itself tells a deleted key from a
      // missing value.
      lResult = target.spDb->ReadValue(target.nId, NameOf(pszName), dwType, vecData);
    }
    return lResult == ERROR_SUCCESS ? CopyData(dwType, vecData, pdwType, pData, pcbData) : lResult;
  }

  LONG SetValue(HKEY hKey, const wchar_t* pszName, DWORD dwType, const BYTE* pData, DWORD cbData) override {
    std::wstring strName = NameOf(pszName);
    if ((pData == nullptr && cbData != 0) || strName.size() > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
    // True lets a write to a predefined root create the store file. DeleteValue passes false, so a
    // missing file is reported just like a missing value.
    return Write(hKey, true,
                 [&](SqliteKeyDb& db, std::int64_t nId) { return db.WriteValue(nId, strName, dwType, pData, cbData); });
  }

  LONG DeleteValue(HKEY hKey, const wchar_t* pszName) override {
    std::wstring strName = NameOf(pszName);
    return Write(hKey, false, [&](SqliteKeyDb& db, std::int64_t nId) { return db.RemoveValue(nId, strName); });
  }

  LONG DeleteKey(HKEY hParent, const wchar_t* pszSubKey) override {
    std::vector<std::wstring> vecNames;
    Target target;
    LONG lResult = SplitKeyPath(pszSubKey, vecNames);
    if (lResult == ERROR_SUCCESS) lResult = Resolve(hParent, false, target);
    if (lResult != ERROR_SUCCESS) return lResult;
    SqliteKeyDb& db = *target.spDb;
    std::lock_guard lock(db.Mutex());
    KeyRow row{target.nId, false};
    // A first walk without a transaction lets a missing key be reported as such even in a
    // read-only file, where Begin would answer ERROR_ACCESS_DENIED.
    lResult = Descend(db, row, vecNames, false, false, nullptr);
    if (lResult != ERROR_SUCCESS) return lResult;
    return InTransaction(db, [&] {
      row = KeyRow{target.nId, false};
      LONG lWalk = Descend(db, row, vecNames, false, false, nullptr);
      if (lWalk != ERROR_SUCCESS) return lWalk;
      // Rows 1 to 7 are the roots and must stay. An empty path below a predefined handle ends up
      // here.
      if (row.nId <= static_cast<std::int64_t>(kRootCount)) return ERROR_ACCESS_DENIED;
      bool bHasChildren = false;
      lWalk = db.HasChildren(row.nId, bHasChildren);
      if (lWalk != ERROR_SUCCESS) return lWalk;
      // Only a key without live subkeys is removed; its values go with it through the cascade.
      return bHasChildren ? ERROR_ACCESS_DENIED : db.RemoveKey(row.nId);
    });
  }

  LONG EnumKey(HKEY hKey, DWORD dwIndex, wchar_t* pszName, DWORD* pcchName) override {
    std::wstring strName;
    // Each call counts positions anew. If a loop deletes child 0, the former child 1 becomes child
    // 0, and going on with index 1 would skip it.
    LONG lResult = Read(hKey, [&](SqliteKeyDb& db, std::int64_t nId) { return db.ChildAt(nId, dwIndex, strName); });
    return lResult == ERROR_SUCCESS ? CopyName(strName, pszName, pcchName) : lResult;
  }

  LONG EnumValue(HKEY hKey, DWORD dwIndex, wchar_t* pszName, DWORD* pcchName, DWORD* pdwType, BYTE* pData,
                 DWORD* pcbData) override {
    std::wstring strName;
    DWORD dwType = REG_NONE;
    std::vector<BYTE> vecData;
    LONG lResult = Read(
        hKey, [&](SqliteKeyDb& db, std::int64_t nId) { return db.ValueAt(nId, dwIndex, strName, dwType, vecData); });
    // The name is copied first, so a name buffer that is too small leaves type and data untouched.
    if (lResult == ERROR_SUCCESS) lResult = CopyName(strName, pszName, pcchName);
    return lResult == ERROR_SUCCESS ? CopyData(dwType, vecData, pdwType, pData, pcbData) : lResult;
  }

  LONG FlushKey(HKEY hKey) override {
    // Writes are committed by the call that makes them, or by the enclosing RunAtomically, so
    // nothing waits here to be written. What remains is to report a bad handle or a deleted key.
    return Read(hKey, [](SqliteKeyDb&, std::int64_t) { return ERROR_SUCCESS; });
  }

  LONG RunAtomically(HKEY hKey, const std::function<LONG()>& fnBody) override {
    Target target;
    LONG lResult = Resolve(hKey, true, target);
    if (lResult != ERROR_SUCCESS) return lResult;
    // The mutex is re-entrant and transactions nest, so fnBody may call this store on the same
    // thread. Its writes to this connection become savepoints, and a failure returned by fnBody
    // undoes them all. Other threads using the connection wait until the end.
    std::lock_guard lock(target.spDb->Mutex());
    return InTransaction(*target.spDb, fnBody);
  }

 private:
  // Runs fn on a live key of hKey's file. Caller holds nothing.
  template <class Fn>
  LONG Read(HKEY hKey, Fn fn) {
    Target target;
    LONG lResult = Resolve(hKey, false, target);
    if (lResult != ERROR_SUCCESS) return lResult;
    std::lock_guard lock(target.spDb->Mutex());
    KeyRow row;
    // The enumeration queries give no rows for a deleted key, which would look like the end of a
    // list; this check makes it ERROR_KEY_DELETED.
    lResult = target.spDb->GetKey(target.nId, row);
    return lResult == ERROR_SUCCESS ? fn(*target.spDb, target.nId) : lResult;
  }

  // Runs fn in a transaction on a live key that hKey may write.
  template <class Fn>
  LONG Write(HKEY hKey, bool bCreateFile, Fn fn) {
    Target target;
    LONG lResult = Resolve(hKey, bCreateFile, target);
    if (lResult != ERROR_SUCCESS) return lResult;
    if (!target.bWrite) return ERROR_ACCESS_DENIED;
    SqliteKeyDb& db = *target.spDb;
    std::lock_guard lock(db.Mutex());
    return InTransaction(db, [&] {
      KeyRow row;
      // Checked under the write lock, so no other process can delete the key between this and fn.
      LONG lAlive = db.GetKey(target.nId, row);
      return lAlive == ERROR_SUCCESS ? fn(db, target.nId) : lAlive;
    });
  }

  LONG Resolve(HKEY hKey, bool bCreateFile, Target& target) {
    if (IsPredefined(hKey)) {
      // Turns the handle value into a root row: 0x80000002 gives 2 + 1 = 3, the row of
      // HKEY_LOCAL_MACHINE.
      target.nId = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(hKey) - kRootBase + 1);
      target.bWrite = true;
      return DbFor(m_fnPath(), bCreateFile, target.spDb);
    }
    std::lock_guard lock(m_csTable);
    auto it = m_mapHandles.find(reinterpret_cast<std::uintptr_t>(hKey));
    if (it == m_mapHandles.end()) return ERROR_INVALID_HANDLE;
    // A copy, so that the connection stays alive for this call even if another thread closes the
    // handle meanwhile.
    target = it->second;
    return ERROR_SUCCESS;
  }

  // The connection to strPath, reused while the same file is there.
  LONG DbFor(const std::string& strPath, bool bCreate, std::shared_ptr<SqliteKeyDb>& spDb) {
    // Held across Open as well, so two threads that ask for the same path get one connection, not
    // two.
    std::lock_guard lock(m_csTable);
    FileId fileId;
    bool bExists = posix::FileIdOf(strPath, fileId);
    std::weak_ptr<SqliteKeyDb>& wpCached = m_mapDbs[strPath];
    spDb = wpCached.lock();
    // A changed identity means that the path now names another file. New uses of the path get a
    // new connection, while existing handles stay on the old one.
    if (spDb != nullptr && bExists && spDb->File() == fileId) return ERROR_SUCCESS;
    spDb.reset();
    if (!bExists && !bCreate) return ERROR_FILE_NOT_FOUND;
    LONG lResult = SqliteKeyDb::Open(strPath, bCreate, spDb);
    if (lResult != ERROR_SUCCESS) return lResult;
    wpCached = spDb;
    // Keeps the last file used open between uses by short-lived handles.
    m_spRecent = spDb;
    // Forgets paths whose connections have closed. The entry just set stays, since spDb holds it.
    std::erase_if(m_mapDbs, [](const auto& entry) { return entry.second.expired(); });
    return ERROR_SUCCESS;
  }

  HKEY AddHandle(Target target) {
    std::lock_guard lock(m_csTable);
    std::uintptr_t uHandle = m_uNextHandle++;
    m_mapHandles.emplace(uHandle, std::move(target));
    return reinterpret_cast<HKEY>(uHandle);
  }

  std::function<std::string()> m_fnPath;
  std::mutex m_csTable;
  std::unordered_map<std::uintptr_t, Target> m_mapHandles;
  // Weak pointers, so the cache alone doesn't keep a file open; handles, running calls and
  // m_spRecent do.
  std::map<std::string, std::weak_ptr<SqliteKeyDb>> m_mapDbs;
  std::shared_ptr<SqliteKeyDb> m_spRecent;
  std::uintptr_t m_uNextHandle = kFirstHandle;
};

}  // namespace

KeyStore& SystemKeyStore() {
  // Never destroyed: keys held by static objects may be closed at exit.
  static KeyStore* pStore = KeptForProcess(new SqliteKeyStore(&KeyStorePath));
  return *pStore;
}

std::unique_ptr<KeyStore> OpenKeyStore(const std::string& strPath) {
  // The path is fixed here, but the file is opened only at the first use of a predefined root, and
  // errors show up there.
  return std::make_unique<SqliteKeyStore>([strPath] { return strPath; });
}

}  // namespace tov::platform
