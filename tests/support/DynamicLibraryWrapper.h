// A loader that hands every call on to the one installed before it, and
// installs itself as the process's loader for its lifetime. A test derives
// from it and overrides only what it makes fail (a symbol a real library
// has, reported missing), while real libraries are loaded as ever.
#pragma once

#include <string>

#include "platform/DynamicLibrary.h"

namespace testsupport {

class DynamicLibraryWrapper : public tov::platform::DynamicLibrary {
 public:
  DynamicLibraryWrapper() : m_target(tov::platform::GetDynamicLibrary()) {
    m_pPrevious = tov::platform::SetDynamicLibrary(this);
  }
  ~DynamicLibraryWrapper() override { tov::platform::SetDynamicLibrary(m_pPrevious); }
  DynamicLibraryWrapper(const DynamicLibraryWrapper&) = delete;
  DynamicLibraryWrapper& operator=(const DynamicLibraryWrapper&) = delete;

  tov::platform::ModuleHandle Load(const std::wstring& strName) override { return m_target.Load(strName); }
  void* Symbol(tov::platform::ModuleHandle hModule, const char* pszSymbol) override {
    return m_target.Symbol(hModule, pszSymbol);
  }
  bool Free(tov::platform::ModuleHandle hModule) override { return m_target.Free(hModule); }
  bool IsLoaded(const std::wstring& strName) override { return m_target.IsLoaded(strName); }
  std::wstring LastError() override { return m_target.LastError(); }

 private:
  tov::platform::DynamicLibrary& m_target;
  tov::platform::DynamicLibrary* m_pPrevious = nullptr;
};

}  // namespace testsupport
