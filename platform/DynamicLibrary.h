// Run-time loading of shared libraries.
#pragma once

#include <string>

#include "FcoeAgent/TovWinTypes.h"

namespace tov::platform {

// Opaque handle of a loaded library; nullptr means none. A handle returned by
// Load holds one reference on the library until it is given to Free.
#ifdef _WIN32
using ModuleHandle = HMODULE;
#else
using ModuleHandle = void*;
#endif

// The names the agent uses are the Windows ones. A name whose file part ends
// in ".dll" (any case) stands for "lib<NAME>.so" in the same folder; any other
// name (e.g. "libX.so", "libX.so.1", "/opt/x/libX.so") is used as it is.
// A name without '/' is looked up through the system's search order.
std::wstring NativeLibraryName(const std::wstring& strName);

// Thread-safe: every member may be called from any thread.
class DynamicLibrary {
 public:
  virtual ~DynamicLibrary() = default;

  // Loads the library (after NativeLibraryName) and returns its handle, or
  // nullptr; LastError then describes why on the calling thread.
  virtual ModuleHandle Load(const std::wstring& strName) = 0;
  // Address of an exported symbol, nullptr when the library has none.
  virtual void* Symbol(ModuleHandle hModule, const char* pszSymbol) = 0;
  // Drops the reference Load returned. False for nullptr or a failed unload.
  virtual bool Free(ModuleHandle hModule) = 0;
  // Whether the library named (after NativeLibraryName) is already loaded in
  // this process. Never loads it and leaves its reference count unchanged.
  virtual bool IsLoaded(const std::wstring& strName) = 0;
  // Text of the last failure of Load, Symbol or Free on this thread.
  virtual std::wstring LastError() = 0;
};

// The loader every component uses. Tests may install their own to make a
// fault no real library gives on demand; the caller keeps ownership and
// puts the previous one back (nullptr = the real loader).
DynamicLibrary& GetDynamicLibrary();
DynamicLibrary* SetDynamicLibrary(DynamicLibrary* pLibrary);

// The real loader (dlopen).
DynamicLibrary& SystemDynamicLibrary();

}  // namespace tov::platform
