#include "platform/posix/SqliteKeyDb.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/Environment.h"
#include "platform/KeyNames.h"
#include "platform/Utf8.h"

namespace tov::platform::posix {
namespace {

// Marks a file as a key store ("TOVR"), and the layout of its tables.
constexpr int kApplicationId = 0x544F5652;
constexpr int kSchemaVersion = 1;
// How long a call waits for another process that holds the store without
// letting any other writer through: the bound for a writer that hangs.
constexpr int kBusyTimeoutMs = 5000;
// The log is cut back to this size once it has been copied into the store,
// so that it does not keep the largest size it ever had.
constexpr int kLogSizeLimit = 1 << 20;
// Must match the root rows that kSchema inserts, ids 1 to 7. GetKey uses it to answer for the
// roots when the file has no tables.
constexpr std::int64_t kRootCount = 7;

// AUTOINCREMENT keeps the id of a deleted key from going to a later one, so a handle that still
// holds the old id finds no row instead of a stranger's. The cascades remove the subkeys and
// values along with a key. A unique index treats NULL parents as distinct, so it is the fixed ids
// that make a second insert of the roots a no-op.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, boot TEXT);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, fold);"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS vals_by_name ON vals(key, fold);"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    " (1, NULL, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),"
    " (2, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user'),"
    " (3, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),"
    " (4, NULL, 'HKEY_USERS', 'hkey_users'),"
    " (5, NULL, 'HKEY_PERFORMANCE_DATA', 'hkey_performance_data'),"
    " (6, NULL, 'HKEY_CURRENT_CONFIG', 'hkey_current_config'),"
    " (7, NULL, 'HKEY_DYN_DATA', 'hkey_dyn_data');";

// A live key is persistent or of this boot (?2 / ?3 below is the boot id).
constexpr const char* kSql[] = {
    "SELECT boot IS NOT NULL FROM keys WHERE id = ?1 AND (boot IS NULL OR boot = ?2)",
    "SELECT id, boot IS NOT NULL FROM keys WHERE parent = ?1 AND fold = ?2 AND (boot IS NULL OR boot = ?3)",
    "DELETE FROM keys WHERE parent = ?1 AND fold = ?2 AND boot IS NOT NULL AND boot <> ?3",
    "INSERT INTO keys(parent, name, fold, boot) VALUES(?1, ?2, ?3, ?4)",
    "SELECT 1 FROM keys WHERE parent = ?1 AND (boot IS NULL OR boot = ?2) LIMIT 1",
    "DELETE FROM keys WHERE id = ?1",
    "SELECT name FROM keys WHERE parent = ?1 AND (boot IS NULL OR boot = ?2) ORDER BY fold LIMIT 1 OFFSET ?3",
    "SELECT v.type, v.data FROM keys k LEFT JOIN vals v ON v.key = k.id AND v.fold = ?2"
    " WHERE k.id = ?1 AND (k.boot IS NULL OR k.boot = ?3)",
    "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "SELECT 1 FROM keys WHERE boot IS NOT NULL AND boot <> ?1 LIMIT 1",
    "DELETE FROM keys WHERE boot IS NOT NULL AND boot <> ?1",
};

// The result marks volatile keys. Linux makes a new boot_id at each start and keeps it until
// shutdown, so processes of one boot agree on it. The fallback word keeps the id from being empty.
std::string BootId() {
  // Lets a test stand for a later boot; no real part can reboot the machine.
  std::string strOverride = EnvironmentSetting("TOV_REGISTRY_BOOT_ID");
  if (!strOverride.empty()) return strOverride;
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string strId;
  std::getline(file, strId);
  return strId.empty() ? std::string("unknown") : strId;
}

// Gives the reason the system reported for a failed open or read. A value of 0, meaning no system
// error is known, ends in the default case.
LONG FromErrno(int nErr) {
  switch (nErr) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case ENOSPC:
      return ERROR_DISK_FULL;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// Names are kept as UTF-8 text, with a folded copy for comparison.
bool NameForms(const std::wstring& strName, std::string& strUtf8, std::string& strFold) {
  // False when either form can't be converted; callers then return ERROR_INVALID_PARAMETER before
  // they touch the database.
  return utf8::ToUtf8(strName, strUtf8) && utf8::ToUtf8(FoldName(strName), strFold);
}

}  // namespace

enum SqliteKeyDb::Sql : int {
  kGetKey,
  kFindChild,
  kDropStale,
  kAddChild,
  kHasChildren,
  kRemoveKey,
  kChildAt,
  kReadValue,
  kWriteValue,
  kRemoveValue,
  kValueAt,
  kOtherBoots,
  kDropOtherBoots,
  kSqlCount
};
static_assert(sizeof(kSql) / sizeof(kSql[0]) == 13);

// One use of a cached statement; resets it (releasing its read lock) when
// the use ends.
class SqliteKeyDb::Query {
 public:
  // The statement is shared by all uses of eSql on this connection, so two Query objects for the
  // same eSql must not be alive at once. When preparing fails the pointer stays null, and Ready()
  // must be asked before anything is bound.
  Query(SqliteKeyDb& db, Sql eSql) : m_db(db), m_pStmt(db.Statement(eSql)) {}
  ~Query() {
    if (m_pStmt != nullptr) {
      sqlite3_reset(m_pStmt);
      // A reset alone keeps the old bindings. AddChild relies on an unbound parameter being NULL,
      // so a boot id left from an earlier use would turn a persistent key into a volatile one.
      sqlite3_clear_bindings(m_pStmt);
    }
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool Ready() const { return m_pStmt != nullptr; }
  LONG PrepareError() const { return m_db.Error(m_db.m_nPrepareRc); }
  Query& Int(int nIndex, std::int64_t nValue) {
    sqlite3_bind_int64(m_pStmt, nIndex, nValue);
    return *this;
  }
  Query& Text(int nIndex, const std::string& str) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may die before Step. An empty
    // string is bound as empty text, not as NULL, which the NOT NULL columns would refuse.
    sqlite3_bind_text(m_pStmt, nIndex, str.data(), static_cast<int>(str.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Query& Blob(int nIndex, const BYTE* pData, DWORD cbData) {
    static const BYTE kEmpty = 0;
    // A null pointer would bind NULL and break the NOT NULL rule of the data column. For zero
    // bytes the address of kEmpty is passed instead, which stores a blob of length 0.
    sqlite3_bind_blob64(m_pStmt, nIndex, cbData == 0 ? &kEmpty : pData, cbData, SQLITE_TRANSIENT);
    return *this;
  }
  Query& Boot(int nIndex) { return Text(nIndex, m_db.m_strBoot); }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return sqlite3_step(m_pStmt); }
  std::int64_t ColInt(int n) { return sqlite3_column_int64(m_pStmt, n); }
  bool ColNull(int n) { return sqlite3_column_type(m_pStmt, n) == SQLITE_NULL; }
  std::wstring ColName(int n) {
    // The text is fetched before its length, since the fetch may convert the value and so change
    // the byte count.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_pStmt, n));
    std::wstring str;
    utf8::FromUtf8(p != nullptr ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_pStmt, n))) : "", str);
    return str;
  }
  void ColBlob(int n, std::vector<BYTE>& vec) {
    const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(m_pStmt, n));
    // SQLite returns a null pointer for a blob of length 0; the range is then empty and vec is
    // cleared.
    vec.assign(p, p + (p != nullptr ? sqlite3_column_bytes(m_pStmt, n) : 0));
  }

 private:
  SqliteKeyDb& m_db;
  sqlite3_stmt* m_pStmt;
};

// Device and inode together identify a file whatever its path. On failure id is left as it was.
bool FileIdOf(const std::string& strPath, FileId& id) {
  struct stat st {};
  if (stat(strPath.c_str(), &st) != 0) return false;
  id.uDev = static_cast<std::uint64_t>(st.st_dev);
  id.uIno = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

LONG SqliteKeyDb::Open(const std::string& strPath, bool bCreate, std::shared_ptr<SqliteKeyDb>& spDb) {
  std::shared_ptr<SqliteKeyDb> sp(new SqliteKeyDb);
  FileId id;
  if (!bCreate && !FileIdOf(strPath, id)) return ERROR_FILE_NOT_FOUND;
  int nFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (bCreate ? SQLITE_OPEN_CREATE : 0);
  int nRc = sqlite3_open_v2(strPath.c_str(), &sp->m_pDb, nFlags, nullptr);
  if (nRc != SQLITE_OK) return sp->Error(nRc);
  sp->m_upQueue = std::make_unique<StoreWriteQueue>(sqlite3_db_filename(sp->m_pDb, "main"));
  LONG lResult = sp->Setup(strPath);
  if (lResult == ERROR_SUCCESS) spDb = std::move(sp);
  return lResult;
}

SqliteKeyDb::~SqliteKeyDb() {
  // Statements must go first, because sqlite3_close refuses a connection that still has some. Null
  // entries and a null connection are accepted by both calls.
  for (sqlite3_stmt* pStmt : m_vecStatements) sqlite3_finalize(pStmt);
  sqlite3_close(m_pDb);
}

LONG SqliteKeyDb::Setup(const std::string& strPath) {
  sqlite3_busy_timeout(m_pDb, kBusyTimeoutMs);
  // The log and its index stay beside the store when the last connection
  // closes: a reader that may not write the folder cannot make them, and
  // SQLite gives them the store's own mode and owner.
  int nPersist = 1;
  sqlite3_file_control(m_pDb, "main", SQLITE_FCNTL_PERSIST_WAL, &nPersist);
  m_vecStatements.assign(kSqlCount, nullptr);
  m_bReadOnly = sqlite3_db_readonly(m_pDb, "main") == 1;
  m_strBoot = BootId();
  FileIdOf(strPath, m_fileId);
  // Before anything is read: SQLite opens the log files at the first read.
  if (!m_bReadOnly && !m_upQueue->ClaimLogFiles(m_fileId.uDev, m_fileId.uIno, kBusyTimeoutMs)) {
    return ERROR_REGISTRY_IO_FAILED;
  }
  LONG lResult = Exec("PRAGMA foreign_keys = ON");
  // The first read of the file: a damaged or foreign file shows here.
  int nAppId = 0;
  int nTables = 0;
  int nVersion = 0;
  auto fnInt = [](void* pOut, int, char** ppValues, char**) {
    *static_cast<int*>(pOut) = ppValues[0] != nullptr ? std::atoi(ppValues[0]) : 0;
    return 0;
  };
  // The three numbers are read in one read transaction: another process may
  // be setting the file up at the same time, and numbers read across its
  // commit (no application id yet, but tables already) would look foreign.
  auto fnRead = [&] {
    int nRc = sqlite3_exec(m_pDb, "BEGIN", nullptr, nullptr, nullptr);
    if (nRc == SQLITE_OK) nRc = sqlite3_exec(m_pDb, "SELECT count(*) FROM sqlite_master", fnInt, &nTables, nullptr);
    if (nRc == SQLITE_OK) nRc = sqlite3_exec(m_pDb, "PRAGMA application_id", fnInt, &nAppId, nullptr);
    if (nRc == SQLITE_OK) nRc = sqlite3_exec(m_pDb, "PRAGMA user_version", fnInt, &nVersion, nullptr);
    const int nEnd = sqlite3_exec(m_pDb, nRc == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return Error(nRc != SQLITE_OK ? nRc : nEnd);
  };
  if (lResult == ERROR_SUCCESS) lResult = fnRead();
  if (lResult == ERROR_SUCCESS && nTables == 0) {
    if (m_bReadOnly) {
      m_bNoSchema = true;
      return ERROR_SUCCESS;
    }
    lResult = CreateSchema();
    if (lResult == ERROR_SUCCESS) lResult = fnRead();
  }
  if (lResult != ERROR_SUCCESS) return lResult;
  if (nAppId != kApplicationId || nVersion > kSchemaVersion) return ERROR_REGISTRY_CORRUPT;
  if (!m_bReadOnly) {
    UseWriteAheadLog();
    DropOtherBoots();
  }
  return ERROR_SUCCESS;
}

void SqliteKeyDb::UseWriteAheadLog() {
  Exec(("PRAGMA journal_size_limit = " + std::to_string(kLogSizeLimit)).c_str());
  std::string strMode;
  auto fnText = [](void* pOut, int, char** ppValues, char**) {
    *static_cast<std::string*>(pOut) = ppValues[0] != nullptr ? ppValues[0] : "";
    return 0;
  };
  sqlite3_exec(m_pDb, "PRAGMA journal_mode", fnText, &strMode, nullptr);
  if (strMode == "wal") return;
  // A store made by an earlier build, or just now. The switch needs the
  // file to itself: it is not waited for, the next open tries again.
  sqlite3_busy_timeout(m_pDb, 0);
  Exec("PRAGMA journal_mode = WAL");
  sqlite3_busy_timeout(m_pDb, kBusyTimeoutMs);
}

// Tables, root rows and both numbers go into one commit, so another process sees either an empty
// file or a complete store. A failure at any step undoes them all.
LONG SqliteKeyDb::CreateSchema() {
  LONG lResult = Begin();
  if (lResult != ERROR_SUCCESS) return lResult;
  lResult = Exec(kSchema);
  // Another process may have set the file up meanwhile; the statements
  // above change nothing then, and these write the same numbers.
  if (lResult == ERROR_SUCCESS) lResult = Exec("PRAGMA application_id = 1414485586");
  if (lResult == ERROR_SUCCESS) lResult = Exec("PRAGMA user_version = 1");
  if (lResult != ERROR_SUCCESS) {
    Rollback();
    return lResult;
  }
  return Commit();
}
static_assert(kApplicationId == 1414485586 && kSchemaVersion == 1);

bool SqliteKeyDb::HasOtherBoots() {
  Query q(*this, kOtherBoots);
  return q.Ready() && q.Boot(1).Step() == SQLITE_ROW;
}

void SqliteKeyDb::DropOtherBoots() {
  // Best effort: keys of other boots are invisible even when left behind.
  // Looked for first, so that an open that finds none writes nothing and
  // waits for no writer.
  if (!HasOtherBoots() || Begin() != ERROR_SUCCESS) return;
  int nRc = SQLITE_ERROR;
  {
    Query q(*this, kDropOtherBoots);
    if (q.Ready()) nRc = q.Boot(1).Step();
  }
  if (nRc == SQLITE_DONE) {
    Commit();
  } else {
    Rollback();
  }
}

LONG SqliteKeyDb::Exec(const char* pszSql) { return Error(sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, nullptr)); }

LONG SqliteKeyDb::Error(int nRc) const {
  // The low byte is the primary code; extended codes add detail above it. SQLITE_IOERR_READ is
  // 266, and 266 & 0xFF gives 10, which is SQLITE_IOERR.
  switch (nRc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_ERROR:  // our statements fail only on tables of another layout
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    case SQLITE_CONSTRAINT:  // a foreign key: the key went away meanwhile
      return ERROR_KEY_DELETED;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
      return FromErrno(m_pDb != nullptr ? sqlite3_system_errno(m_pDb) : 0);
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// Prepares on first use and keeps the result for the life of the connection. A failed attempt
// leaves the entry null, so the next call tries again.
sqlite3_stmt* SqliteKeyDb::Statement(Sql eSql) {
  sqlite3_stmt*& pStmt = m_vecStatements[eSql];
  if (pStmt == nullptr) {
    m_nPrepareRc = sqlite3_prepare_v3(m_pDb, kSql[eSql], -1, SQLITE_PREPARE_PERSISTENT, &pStmt, nullptr);
  }
  return pStmt;
}

LONG SqliteKeyDb::Begin() {
  if (m_bReadOnly) return ERROR_ACCESS_DENIED;
  EndRead();
  if (m_nDepth > 0) {
    LONG lResult = Exec("SAVEPOINT nested");
    if (lResult == ERROR_SUCCESS) ++m_nDepth;
    return lResult;
  }
  // A file no longer at its path (replaced, removed) is not the store any
  // more: writes to it would be lost. SQLite refuses them itself only in
  // the rollback journal mode.
  FileId fileNow;
  if (!FileIdOf(sqlite3_db_filename(m_pDb, "main"), fileNow) || !(fileNow == m_fileId)) return ERROR_ACCESS_DENIED;
  // Unqueued (or queued already through another connection of this
  // thread), SQLite's busy timeout is the only wait.
  const StoreWriteQueue::Turn eTurn = m_upQueue->Enter(kBusyTimeoutMs);
  if (eTurn == StoreWriteQueue::Turn::Hung) return ERROR_BUSY;
  m_bQueued = eTurn == StoreWriteQueue::Turn::Taken;
  LONG lResult = Exec("BEGIN IMMEDIATE");
  if (lResult == ERROR_SUCCESS) {
    ++m_nDepth;
  } else {
    LeaveQueue();
  }
  return lResult;
}

LONG SqliteKeyDb::Commit() {
  --m_nDepth;
  LONG lResult = Exec(m_nDepth == 0 ? "COMMIT" : "RELEASE nested");
  // A commit that could not finish leaves the transaction open: undo it so
  // that no part of it is ever written.
  if (lResult != ERROR_SUCCESS && m_nDepth == 0) Exec("ROLLBACK");
  if (m_nDepth == 0) LeaveQueue();
  return lResult;
}

void SqliteKeyDb::Rollback() {
  --m_nDepth;
  Exec(m_nDepth == 0 ? "ROLLBACK" : "ROLLBACK TO nested; RELEASE nested");
  if (m_nDepth == 0) LeaveQueue();
}

void SqliteKeyDb::LeaveQueue() {
  if (m_bQueued) m_upQueue->Leave();
  m_bQueued = false;
}

void SqliteKeyDb::BeginRead() {
  // If BEGIN fails the flag stays false, EndRead does nothing, and each statement takes its own
  // read lock.
  if (m_nDepth == 0 && !m_bReading) m_bReading = Exec("BEGIN") == ERROR_SUCCESS;
}

void SqliteKeyDb::EndRead() {
  if (m_bReading) Exec("COMMIT");
  m_bReading = false;
}

LONG SqliteKeyDb::GetKey(std::int64_t nId, KeyRow& row) {
  row = KeyRow{nId, false};
  if (m_bNoSchema) return nId >= 1 && nId <= kRootCount ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  Query q(*this, kGetKey);
  if (!q.Ready()) return q.PrepareError();
  int nRc = q.Int(1, nId).Boot(2).Step();
  if (nRc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (nRc != SQLITE_ROW) return Error(nRc);
  // The stored boot id must be this boot's, or the query would have found no row; so not NULL
  // simply means volatile.
  row.bVolatile = q.ColInt(0) != 0;
  return ERROR_SUCCESS;
}

// The unique index on parent and folded name allows at most one match, so a single step is enough.
LONG SqliteKeyDb::FindChild(std::int64_t nParent, const std::wstring& strName, KeyRow& row) {
  std::string strUtf8;
  std::string strFold;
  if (!NameForms(strName, strUtf8, strFold)) return ERROR_INVALID_PARAMETER;
  if (m_bNoSchema) return ERROR_FILE_NOT_FOUND;
  Query q(*this, kFindChild);
  if (!q.Ready()) return q.PrepareError();
  int nRc = q.Int(1, nParent).Text(2, strFold).Boot(3).Step();
  if (nRc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (nRc != SQLITE_ROW) return Error(nRc);
  row.nId = q.ColInt(0);
  row.bVolatile = q.ColInt(1) != 0;
  return ERROR_SUCCESS;
}

LONG SqliteKeyDb::AddChild(std::int64_t nParent, const std::wstring& strName, bool bVolatile, KeyRow& row) {
  std::string strUtf8;
  std::string strFold;
  if (!NameForms(strName, strUtf8, strFold)) return ERROR_INVALID_PARAMETER;
  {
    // A key of an earlier boot may still hold the name in a file that could
    // not be cleaned when it was opened.
    Query q(*this, kDropStale);
    if (!q.Ready()) return q.PrepareError();
    int nRc = q.Int(1, nParent).Text(2, strFold).Boot(3).Step();
    if (nRc != SQLITE_DONE) return Error(nRc);
  }
  Query q(*this, kAddChild);
  if (!q.Ready()) return q.PrepareError();
  q.Int(1, nParent).Text(2, strUtf8).Text(3, strFold);
  // Left unbound for a persistent key, which stores NULL in the boot column.
  if (bVolatile) q.Boot(4);
  int nRc = q.Step();
  if (nRc != SQLITE_DONE) return Error(nRc);
  // The rowid belongs to this connection's latest insert, so the mutex must be held from the step
  // to here.
  row.nId = sqlite3_last_insert_rowid(m_pDb);
  row.bVolatile = bVolatile;
  return ERROR_SUCCESS;
}

// Children left from another boot don't count, so they don't keep a key from being deleted.
LONG SqliteKeyDb::HasChildren(std::int64_t nId, bool& bHas) {
  bHas = false;
  if (m_bNoSchema) return ERROR_SUCCESS;
  Query q(*this, kHasChildren);
  if (!q.Ready()) return q.PrepareError();
  int nRc = q.Int(1, nId).Boot(2).Step();
  bHas = nRc == SQLITE_ROW;
  return nRc == SQLITE_ROW || nRc == SQLITE_DONE ? ERROR_SUCCESS : Error(nRc);
}

LONG SqliteKeyDb::RemoveKey(std::int64_t nId) {
  Query q(*this, kRemoveKey);
  if (!q.Ready()) return q.PrepareError();
  // DELETE succeeds even when no row matches, so the caller must have checked in the same
  // transaction that the key exists.
  int nRc = q.Int(1, nId).Step();
  return nRc == SQLITE_DONE ? ERROR_SUCCESS : Error(nRc);
}

// The index is a position in folded-name order, counted anew at each call. A key that is gone also
// gives ERROR_NO_MORE_ITEMS, so callers check with GetKey first.
LONG SqliteKeyDb::ChildAt(std::int64_t nId, DWORD dwIndex, std::wstring& strName) {
  if (m_bNoSchema) return ERROR_NO_MORE_ITEMS;
  Query q(*this, kChildAt);
  if (!q.Ready()) return q.PrepareError();
  int nRc = q.Int(1, nId).Boot(2).Int(3, dwIndex).Step();
  if (nRc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (nRc != SQLITE_ROW) return Error(nRc);
  strName = q.ColName(0);
  return ERROR_SUCCESS;
}

// The LEFT JOIN tells two failures apart in one statement. A live key without the value gives a
// row with a NULL type, hence ERROR_FILE_NOT_FOUND; a missing key gives no row, hence
// ERROR_KEY_DELETED.
LONG SqliteKeyDb::ReadValue(std::int64_t nKey, const std::wstring& strName, DWORD& dwType, std::vector<BYTE>& vecData) {
  std::string strUtf8;
  std::string strFold;
  if (!NameForms(strName, strUtf8, strFold)) return ERROR_INVALID_PARAMETER;
  if (m_bNoSchema) return ERROR_FILE_NOT_FOUND;
  Query q(*this, kReadValue);
  if (!q.Ready()) return q.PrepareError();
  int nRc = q.Int(1, nKey).Text(2, strFold).Boot(3).Step();
  if (nRc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (nRc != SQLITE_ROW) return Error(nRc);
  if (q.ColNull(0)) return ERROR_FILE_NOT_FOUND;
  dwType = static_cast<DWORD>(q.ColInt(0));
  q.ColBlob(1, vecData);
  return ERROR_SUCCESS;
}

LONG SqliteKeyDb::WriteValue(std::int64_t nKey, const std::wstring& strName, DWORD dwType, const BYTE* pData,
                             DWORD cbData) {
  std::string strUtf8;
  std::string strFold;
  if (!NameForms(strName, strUtf8, strFold)) return ERROR_INVALID_PARAMETER;
  Query q(*this, kWriteValue);
  if (!q.Ready()) return q.PrepareError();
  // Writing an existing name replaces type and data only. The row keeps its id and first spelling,
  // and so its place in ValueAt.
  int nRc = q.Int(1, nKey).Text(2, strUtf8).Text(3, strFold).Int(4, dwType).Blob(5, pData, cbData).Step();
  return nRc == SQLITE_DONE ? ERROR_SUCCESS : Error(nRc);
}

LONG SqliteKeyDb::RemoveValue(std::int64_t nKey, const std::wstring& strName) {
  std::string strUtf8;
  std::string strFold;
  if (!NameForms(strName, strUtf8, strFold)) return ERROR_INVALID_PARAMETER;
  Query q(*this, kRemoveValue);
  if (!q.Ready()) return q.PrepareError();
  int nRc = q.Int(1, nKey).Text(2, strFold).Step();
  if (nRc != SQLITE_DONE) return Error(nRc);
  // DELETE reports success with no match too; the count of changed rows shows whether the value
  // was there.
  return sqlite3_changes(m_pDb) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG SqliteKeyDb::ValueAt(std::int64_t nKey, DWORD dwIndex, std::wstring& strName, DWORD& dwType,
                          std::vector<BYTE>& vecData) {
  if (m_bNoSchema) return ERROR_NO_MORE_ITEMS;
  Query q(*this, kValueAt);
  if (!q.Ready()) return q.PrepareError();
  // Order is by id, which is the order in which the values were first written.
  int nRc = q.Int(1, nKey).Int(2, dwIndex).Step();
  if (nRc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (nRc != SQLITE_ROW) return Error(nRc);
  strName = q.ColName(0);
  dwType = static_cast<DWORD>(q.ColInt(1));
  q.ColBlob(2, vecData);
  return ERROR_SUCCESS;
}

}  // namespace tov::platform::posix
