// Key names on any bytes read as UTF-8: the path splits into names that join
// back to it, folding is stable, and a key the store creates under that path
// opens again under the folded spelling of the same path.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/KeyNames.h"
#include "platform/KeyStore.h"
#include "platform/Utf8.h"

namespace {

// One store file per fuzzing process, in the temporary folder, removed at
// exit.
std::string& StorePath() {
  static std::string* s_pPath = new std::string("/tmp/tov-keyname-fuzz-" + std::to_string(getpid()) + ".db");
  return *s_pPath;
}

tov::platform::KeyStore*& StorePointer() {
  static tov::platform::KeyStore* s_pStore = nullptr;
  return s_pStore;
}

tov::platform::KeyStore& Store() {
  if (StorePointer() == nullptr) {
    unlink(StorePath().c_str());
    StorePointer() = tov::platform::OpenKeyStore(StorePath()).release();
    std::atexit([] {
      delete StorePointer();
      StorePointer() = nullptr;
      for (const char* pszSuffix : {"", "-journal", "-wal", "-shm"}) unlink((StorePath() + pszSuffix).c_str());
    });
  }
  return *StorePointer();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  std::wstring strPath;
  if (!tov::platform::utf8::Decode(reinterpret_cast<const char*>(pData), nSize, strPath)) return 0;
  std::string strUtf8;
  if (!tov::platform::utf8::Encode(strPath.data(), strPath.size(), strUtf8, false) ||
      strUtf8 != std::string(reinterpret_cast<const char*>(pData), nSize)) {
    std::abort();  // decoded text must encode back to the same bytes
  }
  if (strPath.find(L'\0') != std::wstring::npos) return 0;

  std::vector<std::wstring> vecNames;
  if (tov::platform::SplitKeyPath(strPath.c_str(), vecNames) != ERROR_SUCCESS) return 0;
  std::wstring strJoined;
  for (const std::wstring& strName : vecNames) {
    if (strName.empty() || strName.size() > tov::platform::kMaxKeyNameChars) std::abort();
    if (tov::platform::FoldName(tov::platform::FoldName(strName)) != tov::platform::FoldName(strName)) std::abort();
    strJoined += (strJoined.empty() ? L"" : L"\\") + strName;
  }
  std::wstring strExpected = strPath;
  if (!strExpected.empty() && strExpected.back() == L'\\') strExpected.pop_back();
  if (strJoined != strExpected) std::abort();
  if (vecNames.empty() || vecNames.size() > 32) return 0;

  tov::platform::KeyStore& store = Store();
  HKEY hKey = nullptr;
  if (store.CreateKey(HKEY_LOCAL_MACHINE, strPath.c_str(), true, false, &hKey, nullptr) != ERROR_SUCCESS) return 0;
  store.CloseKey(hKey);
  const std::wstring strFolded = tov::platform::FoldName(strPath);
  if (store.OpenKey(HKEY_LOCAL_MACHINE, strFolded.c_str(), false, &hKey) != ERROR_SUCCESS) std::abort();
  store.CloseKey(hKey);
  return 0;
}
