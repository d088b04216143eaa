#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/DynamicLibrary.h"
#include "platform/KeptForProcess.h"
#include "platform/Utf8.h"

namespace tov::platform {
namespace {

std::string ToUtf8(const std::wstring& strWide) {
  std::string strOut;
  utf8::Encode(strWide.data(), strWide.size(), strOut, true);
  return strOut;
}

bool EndsWithNoCase(const std::wstring& strText, const std::wstring& strEnd) {
  if (strText.size() < strEnd.size()) return false;
  for (size_t i = 0; i < strEnd.size(); ++i) {
    wchar_t a = strText[strText.size() - strEnd.size() + i];
    if (std::towlower(static_cast<wint_t>(a)) != std::towlower(static_cast<wint_t>(strEnd[i]))) return false;
  }
  return true;
}

// dlerror() is per thread in glibc; the text is kept per thread as well. A
// plain array: a thread-local object with a destructor would keep the agent
// library loaded after dlclose until the thread ends.
constexpr size_t kLastErrorChars = 1024;
thread_local wchar_t t_szLastError[kLastErrorChars];

void SetLastError(const std::wstring& strError) {
  const size_t nChars = std::min(strError.size(), kLastErrorChars - 1);
  std::wmemcpy(t_szLastError, strError.data(), nChars);
  t_szLastError[nChars] = L'\0';
}

void KeepDlError(const wchar_t* pszFallback) {
  const char* pszError = dlerror();
  std::wstring strError;
  if (pszError == nullptr || !utf8::Decode(pszError, std::strlen(pszError), strError)) {
    strError = pszFallback;
  }
  SetLastError(strError);
}

class PosixDynamicLibrary final : public DynamicLibrary {
 public:
  ModuleHandle Load(const std::wstring& strName) override {
    if (strName.empty()) {
      // dlopen("") would hand out the main program instead of failing.
      SetLastError(L"empty library name");
      return nullptr;
    }
    std::string strPath = ToUtf8(NativeLibraryName(strName));
    void* hModule = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (hModule == nullptr) KeepDlError(L"dlopen failed");
    return hModule;
  }

  void* Symbol(ModuleHandle hModule, const char* pszSymbol) override {
    if (hModule == nullptr || pszSymbol == nullptr) {
      SetLastError(L"no library or no symbol name");
      return nullptr;
    }
    dlerror();
    void* pSymbol = dlsym(hModule, pszSymbol);
    if (pSymbol == nullptr) KeepDlError(L"symbol not found");
    return pSymbol;
  }

  bool Free(ModuleHandle hModule) override {
    if (hModule == nullptr) {
      SetLastError(L"no library");
      return false;
    }
    if (dlclose(hModule) != 0) {
      KeepDlError(L"dlclose failed");
      return false;
    }
    return true;
  }

  bool IsLoaded(const std::wstring& strName) override {
    if (strName.empty()) return false;
    std::string strPath = ToUtf8(NativeLibraryName(strName));
    // RTLD_NOLOAD finds a library already mapped (by name or, for a path, by
    // file identity) and takes one reference on it, which is given back.
    void* hModule = dlopen(strPath.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (hModule == nullptr) {
      dlerror();
      return false;
    }
    dlclose(hModule);
    return true;
  }

  std::wstring LastError() override { return t_szLastError; }
};

}  // namespace

std::wstring NativeLibraryName(const std::wstring& strName) {
  static const std::wstring kDll = L".dll";
  if (!EndsWithNoCase(strName, kDll)) return strName;
  size_t nFile = strName.find_last_of(L'/');
  nFile = nFile == std::wstring::npos ? 0 : nFile + 1;
  std::wstring strStem = strName.substr(nFile, strName.size() - nFile - kDll.size());
  return strName.substr(0, nFile) + L"lib" + strStem + L".so";
}

DynamicLibrary& SystemDynamicLibrary() {
  // Never destroyed: the agent's own static objects free libraries while the
  // process unloads it, after function-local statics may have gone.
  static auto* pLibrary = KeptForProcess(new PosixDynamicLibrary());
  return *pLibrary;
}

}  // namespace tov::platform
