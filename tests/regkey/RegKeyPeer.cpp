// A second program on the same key store, for the tests that need other
// processes: concurrent writers and multi-string editors, and a writer
// without write permission.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FcoeAgent/TovRegKey.h"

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
  if (strMode == "try-write") return TryWrite();
  std::fprintf(stderr, "usage: regkey_peer write|add|remove PREFIX COUNT | try-write\n");
  return 2;
}
