// A second program on the same key store, for the tests that need other
// processes: concurrent writers, readers and multi-string editors, a writer
// without write permission, and a reader that holds the file as any
// program with SQLite could.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "FcoeAgent/TovRegKey.h"
#include "platform/KeyStore.h"

namespace {

// Writes COUNT values into one shared key and COUNT keys of its own below a
// shared parent, each through a fresh open, so that the writers contend.
int Write(const std::wstring& strPrefix, int nCount) {
  for (int i = 0; i < nCount; ++i) {
    std::wstring strName = strPrefix + std::to_wstring(i);
    CTovRegKey shared;
    if (!shared.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared\\Common", true, false) ||
        !shared.SetValue(strName.c_str(), static_cast<DWORD>(i))) {
      std::printf("value %d failed: %d\n", i, shared.LastResult());
      return 1;
    }
    CTovRegKey own;
    std::wstring strPath = L"SOFTWARE\\Shared\\Deep\\" + strPrefix + L"\\" + strName;
    if (!own.Create(HKEY_LOCAL_MACHINE, strPath.c_str(), true, false)) {
      std::printf("key %d failed: %d\n", i, own.LastResult());
      return 1;
    }
  }
  return 0;
}

// Adds (or removes) the texts PREFIX0 .. PREFIX<COUNT-1> to the multi-string
// value "List" of SOFTWARE\Shared, one call each through a fresh open, so
// that the processes doing this contend.
int EditList(bool bAdd, const std::wstring& strPrefix, int nCount) {
  for (int i = 0; i < nCount; ++i) {
    std::wstring strText = strPrefix + std::to_wstring(i);
    CTovRegKey key;
    if (!key.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared", true, false)) {
      std::printf("open %d failed: %d\n", i, key.LastResult());
      return 1;
    }
    bool bDone = bAdd ? key.AddValueToMultiString(L"List", strText.c_str())
                      : key.RemoveValueFromMultiString(L"List", strText.c_str());
    if (!bDone) {
      std::printf("edit %d failed: %d\n", i, key.LastResult());
      return 1;
    }
  }
  return 0;
}

// Reads the first values of the writers' shared key COUNT times, each
// through a fresh open; the key may not be there yet, any other failure
// ends it.
int Read(int nCount) {
  for (int i = 0; i < nCount; ++i) {
    CTovRegKey shared;
    if (!shared.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared\\Common", false)) {
      if (shared.LastResult() == ERROR_FILE_NOT_FOUND) continue;
      std::printf("open %d failed: %d\n", i, shared.LastResult());
      return 1;
    }
    CTovString strName;
    DWORD dwValue = 0;
    for (int nRead = 0; nRead < 10 && shared.EnumValue(strName); ++nRead) {
      if (!shared.GetValue(strName, dwValue)) {
        std::printf("read %d failed: %d\n", i, shared.LastResult());
        return 1;
      }
    }
  }
  return 0;
}

// The value "X0" of the writers' shared key as "ok:<value>" or
// "fail:<code>".
std::string ReadX0() {
  CTovRegKey key;
  DWORD dwValue = 0;
  if (key.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared\\Common", false) && key.GetValue(L"X0", dwValue)) {
    return "ok:" + std::to_string(dwValue);
  }
  return "fail:" + std::to_string(key.LastResult());
}

// Reads "X0" (ReadX0) through the key store, then holds a read transaction
// of the store file open with plain SQLite until standard input ends, and
// reads the value again. Each step is printed as it happens.
int HoldRead(const char* pszStore) {
  std::printf("before=%s\n", ReadX0().c_str());
  sqlite3* pDb = nullptr;
  int nRc = sqlite3_open_v2(pszStore, &pDb, SQLITE_OPEN_READONLY, nullptr);
  if (nRc == SQLITE_OK) nRc = sqlite3_exec(pDb, "BEGIN; SELECT count(*) FROM vals", nullptr, nullptr, nullptr);
  std::printf("holding=%d\n", nRc);
  std::fflush(stdout);
  std::string strLine;
  while (std::getline(std::cin, strLine)) {
  }
  sqlite3_exec(pDb, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(pDb);
  std::printf("after=%s\n", ReadX0().c_str());
  return 0;
}

// Holds a write transaction of the store, with the value SOFTWARE\X
// "unfinished" written in it, until standard input ends: a writer that hangs
// (or, killed meanwhile, one that dies holding the store).
int HoldWrite() {
  const LONG lResult = tov::platform::GetKeyStore().RunAtomically(HKEY_LOCAL_MACHINE, [] {
    CTovRegKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\X", true) || !key.SetValue(L"unfinished", static_cast<DWORD>(1))) {
      return key.LastResult();
    }
    std::printf("holding=%d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    std::string strLine;
    while (std::getline(std::cin, strLine)) {
    }
    return ERROR_SUCCESS;
  });
  std::printf("held=%d\n", static_cast<int>(lResult));
  return 0;
}

// Prints the codes of the writes tried on the key SOFTWARE\X.
int TryWrite() {
  CTovRegKey reader;
  bool bRead = reader.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\X", false);
  DWORD dwValue = 0;
  bool bValue = reader.GetValue(L"v", dwValue);
  CTovRegKey writer;
  writer.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\X", true);
  LONG lOpenWrite = writer.LastResult();
  CTovRegKey creator;
  creator.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\X\\New", true, false);
  LONG lCreate = creator.LastResult();
  std::printf("read=%d value=%d:%u openwrite=%d create=%d\n", bRead ? 1 : 0, bValue ? 1 : 0, dwValue, lOpenWrite,
              lCreate);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string strMode = argc > 1 ? argv[1] : "";
  if (strMode == "write" && argc == 4) {
    std::string strPrefix = argv[2];
    return Write(std::wstring(strPrefix.begin(), strPrefix.end()), std::atoi(argv[3]));
  }
  if ((strMode == "add" || strMode == "remove") && argc == 4) {
    std::string strPrefix = argv[2];
    return EditList(strMode == "add", std::wstring(strPrefix.begin(), strPrefix.end()), std::atoi(argv[3]));
  }
  if (strMode == "read" && argc == 3) return Read(std::atoi(argv[2]));
  if (strMode == "try-write") return TryWrite();
  if (strMode == "hold-read" && argc == 3) return HoldRead(argv[2]);
  if (strMode == "hold-write") return HoldWrite();
  std::fprintf(
      stderr,
      "usage: regkey_peer write|add|remove PREFIX COUNT | read COUNT | try-write | hold-read STORE | hold-write\n");
  return 2;
}
