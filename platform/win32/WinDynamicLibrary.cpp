#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/KeptForProcess.h"

namespace tov::platform {
namespace {

// The text is kept per thread, like GetLastError itself. A plain array: a
// thread-local object with a destructor would tie the DLL to the thread.
constexpr size_t kLastErrorChars = 1024;
thread_local wchar_t t_szLastError[kLastErrorChars];

void KeepError(const std::wstring& strError) {
  const size_t nChars = std::min(strError.size(), kLastErrorChars - 1);
  std::wmemcpy(t_szLastError, strError.data(), nChars);
  t_szLastError[nChars] = L'\0';
}

// "<what>: <the system's message> (error N)".
void KeepSystemError(const wchar_t* pszWhat) {
  const DWORD dwError = GetLastError();
  wchar_t* pszMessage = nullptr;
  const DWORD dwChars =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, dwError, 0, reinterpret_cast<wchar_t*>(&pszMessage), 0, nullptr);
  std::wstring strMessage = dwChars != 0 ? std::wstring(pszMessage, dwChars) : std::wstring();
  if (pszMessage != nullptr) LocalFree(pszMessage);
  while (!strMessage.empty() &&
         (strMessage.back() == L'\n' || strMessage.back() == L'\r' || strMessage.back() == L' ')) {
    strMessage.pop_back();
  }
  wchar_t szText[kLastErrorChars];
  std::swprintf(szText, kLastErrorChars, L"%ls: %ls (error %lu)", pszWhat, strMessage.c_str(), dwError);
  KeepError(szText);
}

class WinDynamicLibrary final : public DynamicLibrary {
 public:
  ModuleHandle Load(const std::wstring& strName) override {
    if (strName.empty()) {
      KeepError(L"empty library name");
      return nullptr;
    }
    // No dialog box for a DLL that cannot be loaded: the agent runs in
    // services and hosts without a desktop.
    DWORD dwOldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &dwOldMode);
    HMODULE hModule = LoadLibraryW(strName.c_str());
    if (hModule == nullptr) KeepSystemError(L"LoadLibraryW failed");
    SetThreadErrorMode(dwOldMode, nullptr);
    return hModule;
  }

  void* Symbol(ModuleHandle hModule, const char* pszSymbol) override {
    if (hModule == nullptr || pszSymbol == nullptr) {
      KeepError(L"no library or no symbol name");
      return nullptr;
    }
    FARPROC pfn = GetProcAddress(hModule, pszSymbol);
    if (pfn == nullptr) KeepSystemError(L"GetProcAddress failed");
    return reinterpret_cast<void*>(pfn);
  }

  bool Free(ModuleHandle hModule) override {
    if (hModule == nullptr) {
      KeepError(L"no library");
      return false;
    }
    if (FreeLibrary(hModule) == FALSE) {
      KeepSystemError(L"FreeLibrary failed");
      return false;
    }
    return true;
  }

  // GetModuleHandleW takes no reference, so the count stays as it was.
  bool IsLoaded(const std::wstring& strName) override {
    return !strName.empty() && GetModuleHandleW(strName.c_str()) != nullptr;
  }

  std::wstring LastError() override { return t_szLastError; }
};

}  // namespace

// Windows loads the names the agent uses as they are.
std::wstring NativeLibraryName(const std::wstring& strName) { return strName; }

DynamicLibrary& SystemDynamicLibrary() {
  // Never destroyed: the agent's own static objects free libraries while the
  // process unloads it.
  static auto* pLibrary = KeptForProcess(new WinDynamicLibrary());
  return *pLibrary;
}

}  // namespace tov::platform
