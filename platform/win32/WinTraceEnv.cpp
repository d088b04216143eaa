#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/Environment.h"
#include "platform/KeptForProcess.h"
#include "platform/TraceEnv.h"
#include "platform/Utf8.h"

namespace tov::platform {
namespace {

int ErrnoOf(DWORD dwError) {
  switch (dwError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

std::wstring Wide(const std::string& strPath) {
  std::wstring strWide;
  return utf8::FromUtf8(strPath, strWide) ? strWide : std::wstring();
}

// A trace file this process writes: others may read it, and rename or
// delete it (the rotation of the name), but a second writer, in this
// process or another, is refused by the sharing mode before anything is
// changed. Every write goes to the file's current end (WriteWhole).
HANDLE OpenOwned(const std::wstring& strPath) {
  if (strPath.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SameFile(HANDLE hA, HANDLE hB) {
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  return GetFileInformationByHandle(hA, &a) != FALSE && GetFileInformationByHandle(hB, &b) != FALSE &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Whether strPath names the file hOpen has open right now.
bool NameIsFile(const std::wstring& strPath, HANDLE hOpen) {
  HANDLE hProbe = CreateFileW(strPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hProbe == INVALID_HANDLE_VALUE) return false;
  const bool bSame = SameFile(hProbe, hOpen);
  CloseHandle(hProbe);
  return bSame;
}

HANDLE HandleOf(FILE* pFile) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(pFile))); }

// Puts hNew behind the stream's descriptor, so that the stream object stays.
bool Replace(FILE* pFile, HANDLE hNew) {
  const int fdNew = _open_osfhandle(reinterpret_cast<intptr_t>(hNew), _O_BINARY);
  if (fdNew < 0) {
    CloseHandle(hNew);
    return false;
  }
  std::fflush(pFile);
  const bool bDone = _dup2(fdNew, _fileno(pFile)) == 0;
  _close(fdNew);
  return bDone;
}

bool Length(HANDLE hFile, std::uint64_t& ullLength) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(hFile, &size) == FALSE) return false;
  ullLength = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

class WinTraceEnv final : public TraceEnv {
 public:
  std::uint32_t ProcessId() override { return GetCurrentProcessId(); }
  std::uint32_t ThreadId() override { return GetCurrentThreadId(); }

  LocalTime Now() override {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return {st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
  }

  std::string GetEnvironment(const char* pszName) override { return EnvironmentSetting(pszName); }

  // The user's Temp folder, without the trailing backslash GetTempPathW gives.
  std::string TempFolder() override {
    wchar_t szPath[MAX_PATH + 1] = {};
    const DWORD dwLen = GetTempPathW(MAX_PATH + 1, szPath);
    if (dwLen == 0 || dwLen > MAX_PATH) return {};
    std::wstring strPath(szPath, dwLen);
    if (strPath.size() > 1 && (strPath.back() == L'\\' || strPath.back() == L'/')) strPath.pop_back();
    std::string strOut;
    return utf8::ToUtf8(strPath, strOut) ? strOut : std::string();
  }

  void DebugOutput(const std::string& strLine) override {
    std::wstring strWide;
    if (!utf8::Decode(strLine.data(), strLine.size(), strWide)) return;
    OutputDebugStringW(strWide.c_str());
  }

  FILE* OpenTraceFile(const std::string& strPath, bool bAppend) override {
    const std::wstring strWide = Wide(strPath);
    HANDLE hFile = OpenOwned(strWide);
    if (hFile == INVALID_HANDLE_VALUE) return Failed(GetLastError());
    std::uint64_t ullLength = 0;
    if (!bAppend && Length(hFile, ullLength) && ullLength > 0) hFile = StartAfresh(strWide, hFile);
    if (hFile == INVALID_HANDLE_VALUE) return Failed(GetLastError());
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(hFile), _O_APPEND | _O_BINARY);
    if (fd < 0) {
      CloseHandle(hFile);
      return Failed(ERROR_TOO_MANY_OPEN_FILES);
    }
    FILE* pFile = _fdopen(fd, "ab");
    if (pFile == nullptr) _close(fd);
    return pFile;
  }

  bool FileLength(FILE* pFile, std::uint64_t& ullLength) override {
    return pFile != nullptr && Length(HandleOf(pFile), ullLength);
  }

  // Only this process writes the file (the sharing mode), so its length is
  // where the bytes go; what a short write left is cut off again.
  bool WriteWhole(FILE* pFile, const char* p, std::size_t nBytes) override {
    HANDLE hFile = HandleOf(pFile);
    std::uint64_t ullEnd = 0;
    if (!Length(hFile, ullEnd)) return false;
    std::size_t nDone = 0;
    while (nDone < nBytes) {
      OVERLAPPED at{};
      const std::uint64_t ullAt = ullEnd + nDone;
      at.Offset = static_cast<DWORD>(ullAt);
      at.OffsetHigh = static_cast<DWORD>(ullAt >> 32);
      DWORD dwWritten = 0;
      const DWORD dwChunk = nBytes - nDone > 0x40000000u ? 0x40000000u : static_cast<DWORD>(nBytes - nDone);
      if (WriteFile(hFile, p + nDone, dwChunk, &dwWritten, &at) == FALSE || dwWritten == 0) {
        CutTo(hFile, ullEnd);
        return false;
      }
      nDone += dwWritten;
    }
    return true;
  }

  bool RotateTraceFile(FILE* pFile, const std::string& strPath, const std::string& strOldPath) override {
    if (pFile == nullptr) return false;
    const std::wstring strWide = Wide(strPath);
    const std::wstring strOld = Wide(strOldPath);
    if (strWide.empty() || strOld.empty()) return false;
    // Another writer's file at the old name cannot be replaced: it is open
    // without FILE_SHARE_DELETE.
    if (NameIsFile(strWide, HandleOf(pFile)) &&
        MoveFileExW(strWide.c_str(), strOld.c_str(), MOVEFILE_REPLACE_EXISTING) == FALSE) {
      return false;
    }
    HANDLE hNew = OpenOwned(strWide);
    if (hNew == INVALID_HANDLE_VALUE) return false;
    return Replace(pFile, hNew);
  }

 private:
  static FILE* Failed(DWORD dwError) {
    errno = ErrnoOf(dwError);
    return nullptr;
  }

  static void CutTo(HANDLE hFile, std::uint64_t ullLength) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(ullLength);
    if (SetFilePointerEx(hFile, at, nullptr, FILE_BEGIN) != FALSE) SetEndOfFile(hFile);
  }

  // The lines of an earlier run become the older file and a new one is
  // started; when the name cannot be moved, the file is emptied instead.
  static HANDLE StartAfresh(const std::wstring& strPath, HANDLE hFile) {
    const std::wstring strOld = strPath + Wide(kOlderTraceSuffix);
    if (MoveFileExW(strPath.c_str(), strOld.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE) {
      HANDLE hNew = OpenOwned(strPath);
      CloseHandle(hFile);
      return hNew;
    }
    CutTo(hFile, 0);
    return hFile;
  }
};

}  // namespace

TraceEnv& SystemTraceEnv() {
  // Never destroyed: the agent writes trace lines while the process unloads it.
  static auto* pEnv = KeptForProcess(new WinTraceEnv());
  return *pEnv;
}

}  // namespace tov::platform
