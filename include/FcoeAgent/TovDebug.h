// CTovDebug: the process-wide trace facility.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "FcoeAgent/TovExport.h"
#include "FcoeAgent/TovWinTypes.h"

// Writes trace lines to one file. Configure once, then Print and Error from
// any thread: each line is formatted and written whole, with one write to
// the file, under m_csLock, before the call returns. Lines are UTF-8 and end
// in "\n".
//
// The file is bounded: when the next line would take it past its limit it
// is renamed to its name + ".1" (replacing an older one) and a new file is
// started, so the trace takes at most about twice the limit. The limit is
// the value "TraceMaxFileSize" (KiB) of the settings key, else the size
// given to Configure (bytes), else 64 MiB; a setting of 0 means no limit.
// Configured without the append flag, the trace moves a file with an
// earlier run's lines to ".1" the same way before it starts. Each file has
// one writer; opens and rotations of a name are serialised across
// processes (platform/TraceEnv.h).
//
// Levels: 0 off; 1 everything (the "TRACE" value of the key store may
// replace it); 2 error lines only (same); 3 everything; 4 everything, also
// mirrored to standard error; any other value everything.
//
// An object that was never configured, or was destroyed, writes nothing,
// so code that traces from static destructors after the trace object's
// own destructor ran is harmless.
class TOV_API CTovDebug {
 public:
  CTovDebug();
  virtual ~CTovDebug();

  CTovDebug(const CTovDebug&) = delete;
  CTovDebug& operator=(const CTovDebug&) = delete;

  // Returns 0 on success, -1 when tracing stays off. pszRegKeyPath is
  // accepted for the callers' sake and not used. Meant to be called once,
  // before other threads trace.
  int Configure(const wchar_t* pszModule, const wchar_t* pszFileName, DWORD dwLevel, int nAppend, DWORD dwMaxFileSize,
                const wchar_t* pszRegKeyPath);
  void Print(const wchar_t* pszFormat, ...);
  // Writes "<source> (<line>): <text>", the text cut to 1023 characters;
  // written at level 2 too.
  void Error(const wchar_t* pszSourceFile, int nLine, const wchar_t* pszFormat, ...);
  DWORD GetCurrentLogLevel();
  bool IsConfigured();
  // True once Configure has been called and left the level at 0 (and after
  // destruction): no line can be written any more, so scope tracers skip
  // all their work. Before Configure it is false, so that scopes opened
  // then count the tier and write their EXIT lines once tracing is on.
  bool IsSilent() const { return m_bSettled && m_dwLevel == 0; }

  // Nesting counter of the scope tracers (process-wide, not per thread),
  // counted except while IsSilent().
  std::atomic<DWORD> m_dwTier;

 private:
  // Formats and writes one line at dwLevel. Takes m_csLock.
  void WriteLine(DWORD dwLevel, const wchar_t* pszFormat, va_list args);
  void WriteLineF(DWORD dwLevel, const wchar_t* pszFormat, ...);
  // Caller holds m_csLock. Adds the line head and writes the line.
  void EmitLocked(DWORD dwLevel, const wchar_t* pszMessage, size_t nLength);
  // Caller holds m_csLock. Start m_strLine with the head, append the
  // formatted message (false: no line is written), end and write it.
  void StartLineLocked();
  bool AppendMessageLocked(const wchar_t* pszFormat, va_list args);
  void FinishLineLocked(DWORD dwLevel);
  // Caller holds m_csLock. Starts a new file when a line of nLineBytes
  // would take the current one past its limit.
  void RotateIfFullLocked(size_t nLineBytes);
  void StoreModule(const wchar_t* pszModule);
  void BuildPath(const wchar_t* pszModule, const wchar_t* pszFileName, wchar_t (&szPath)[1024]);
  FILE* OpenWithFallback(const wchar_t (&szPath)[1024], int nAppend, bool& bFailed, std::string& strOpened);

  wchar_t* m_pszModule;
  FILE* m_pLogFile;
  std::recursive_mutex* m_csLock;
  bool m_bConfigured;
  DWORD m_dwLevel;
  DWORD m_dwMaxFileSize;
  bool m_bSettled;  // Configure was called (or the object destroyed)
  // Guarded by m_csLock.
  std::string m_strModuleUtf8;
  std::string m_strFilePath;       // UTF-8 path of the open file
  std::uint64_t m_ullFileBytes;    // its length, kept as lines are written
  std::uint64_t m_ullRotateBytes;  // limit of one file; 0: none
  std::uint64_t m_ullRotateRetry;  // after a failed rotation, the length to try again at
  std::string m_strLine;           // the line being written, reused
};

// The one trace object of the process, built when the library is loaded
// (before every other static object of the library) and destroyed last.
TOV_API extern CTovDebug g_TovDebug;
