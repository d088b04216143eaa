// Pieces shared by the source files of CHBAAPIInt; not for other users.
#pragma once

#include <cstdint>

#include "FcoeAgent/TovWinTypes.h"

namespace hbaapi_detail {

constexpr unsigned int kUtf8CodePage = 65001;
constexpr const wchar_t* kMutexName = L"Global\\CHBAAPINTMUT";
constexpr std::uint32_t kMutexWaitMs = 10000;
constexpr const wchar_t* kLibraryName = L"kavelhapi.dll";
// Bytes of a name handed to the library.
constexpr int kNameBytes = 260;

// The Windows codes the trace lines show for a library that cannot be
// loaded and for a missing export; the Linux loader reports text only.
constexpr int kErrorModNotFound = 126;
constexpr int kErrorProcNotFound = 127;

// An export found by name, as the function type it has.
template <typename Fn>
Fn As(void* pfn) {
  return reinterpret_cast<Fn>(pfn);
}

}  // namespace hbaapi_detail
