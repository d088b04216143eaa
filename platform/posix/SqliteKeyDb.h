// One connection to a key store file. Internal to the Linux key store.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FcoeAgent/TovWinTypes.h"
#include "platform/posix/StoreWriteQueue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tov::platform::posix {

// A key as the store file knows it.
struct KeyRow {
  std::int64_t nId = 0;
  bool bVolatile = false;
};

// Identity of the file behind a connection, so that a store file replaced
// under the same path is noticed.
struct FileId {
  std::uint64_t uDev = 0;
  std::uint64_t uIno = 0;
  bool operator==(const FileId&) const = default;
};

// Keys are rows with a parent; the predefined roots are rows 1 to 7 in the
// order of their HKEY values. Volatile keys carry the boot id of the boot
// that made them and are invisible (and dropped at open) in any other boot.
//
// The file is kept in write-ahead-log mode, so that readers, also those of
// other users, never hold up a writer; writers queue (StoreWriteQueue)
// before they take SQLite's write lock.
//
// Thread-safety: callers hold Mutex() around every call below and around a
// transaction as a whole; the mutex is re-entrant.
class SqliteKeyDb {
 public:
  // Opens strPath; a missing file is created only when bCreate is set (else
  // ERROR_FILE_NOT_FOUND). A file without a store in it is set up, unless it
  // may not be written. A file that is not a key store gives
  // ERROR_REGISTRY_CORRUPT.
  static LONG Open(const std::string& strPath, bool bCreate, std::shared_ptr<SqliteKeyDb>& spDb);
  ~SqliteKeyDb();
  SqliteKeyDb(const SqliteKeyDb&) = delete;
  SqliteKeyDb& operator=(const SqliteKeyDb&) = delete;

  std::recursive_mutex& Mutex() { return m_csDb; }
  bool IsReadOnly() const { return m_bReadOnly; }
  const FileId& File() const { return m_fileId; }

  // Nested transactions: the outermost waits for its turn among the writers
  // and then takes the file's write lock.
  LONG Begin();
  LONG Commit();
  void Rollback();
  // A read of several statements under one read lock (cheaper than one
  // lock per statement); does nothing inside a transaction.
  void BeginRead();
  void EndRead();

  // ERROR_KEY_DELETED when the key no longer exists.
  LONG GetKey(std::int64_t nId, KeyRow& row);
  // ERROR_FILE_NOT_FOUND when the parent has no such child.
  LONG FindChild(std::int64_t nParent, const std::wstring& strName, KeyRow& row);
  // Caller holds a transaction and has checked that no such child exists.
  LONG AddChild(std::int64_t nParent, const std::wstring& strName, bool bVolatile, KeyRow& row);
  LONG HasChildren(std::int64_t nId, bool& bHas);
  LONG RemoveKey(std::int64_t nId);
  LONG ChildAt(std::int64_t nId, DWORD dwIndex, std::wstring& strName);

  LONG ReadValue(std::int64_t nKey, const std::wstring& strName, DWORD& dwType, std::vector<BYTE>& vecData);
  LONG WriteValue(std::int64_t nKey, const std::wstring& strName, DWORD dwType, const BYTE* pData, DWORD cbData);
  LONG RemoveValue(std::int64_t nKey, const std::wstring& strName);
  LONG ValueAt(std::int64_t nKey, DWORD dwIndex, std::wstring& strName, DWORD& dwType, std::vector<BYTE>& vecData);

 private:
  class Query;
  enum Sql : int;

  SqliteKeyDb() = default;
  LONG Setup(const std::string& strPath);
  LONG CreateSchema();
  void UseWriteAheadLog();
  bool HasOtherBoots();
  void DropOtherBoots();
  void LeaveQueue();
  LONG Exec(const char* pszSql);
  LONG Error(int nRc) const;
  sqlite3_stmt* Statement(Sql eSql);

  sqlite3* m_pDb = nullptr;
  std::recursive_mutex m_csDb;
  std::vector<sqlite3_stmt*> m_vecStatements;
  bool m_bReadOnly = false;
  bool m_bNoSchema = false;  // empty read-only file: holds no keys at all
  int m_nDepth = 0;
  std::unique_ptr<StoreWriteQueue> m_upQueue;
  bool m_bQueued = false;  // the outermost transaction holds the queue
  bool m_bReading = false;
  int m_nPrepareRc = 0;  // of the last statement that failed to prepare
  std::string m_strBoot;
  FileId m_fileId;
};

// Identity of the file at strPath; false when there is none.
bool FileIdOf(const std::string& strPath, FileId& id);

}  // namespace tov::platform::posix
