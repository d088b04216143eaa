// CTovDebug: the process-wide trace facility.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "FcoeAgent/TovExport.h"
#include "FcoeAgent/TovWinTypes.h"

// Writes trace lines to one file. Configure once, then Print and Error from
// any thread: each line is formatted and written whole under m_csLock and
// flushed before the call returns.
class TOV_API CTovDebug {
 public:
  CTovDebug();
  virtual ~CTovDebug();

  CTovDebug(const CTovDebug&) = delete;
  CTovDebug& operator=(const CTovDebug&) = delete;

  // Returns 0 on success, -1 when tracing stays off.
  int Configure(const wchar_t* pszModule, const wchar_t* pszFileName, DWORD dwLevel,
                int nAppend, DWORD dwMaxFileSize, const wchar_t* pszRegKeyPath);
  void Print(const wchar_t* pszFormat, ...);
  void Error(const wchar_t* pszSourceFile, int nLine, const wchar_t* pszFormat, ...);
  DWORD GetCurrentLogLevel();
  bool IsConfigured();

  // Nesting counter of the scope tracers (process-wide, not per thread).
  std::atomic<DWORD> m_dwTier;

 private:
  wchar_t* m_pszModule;
  FILE* m_pLogFile;
  std::recursive_mutex* m_csLock;
  bool m_bConfigured;
  DWORD m_dwLevel;
  DWORD m_dwMaxFileSize;
};

// The one trace object of the process, built when the library is loaded.
TOV_API extern CTovDebug g_TovDebug;
