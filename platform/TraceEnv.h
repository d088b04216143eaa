// What the trace facility needs from the operating system: ids, local
// time, the environment, the debugger-output mirror and its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tov::platform {

struct LocalTime {
  int nHour;
  int nMinute;
  int nSecond;
  int nMillisecond;
};

// Added to a trace file's name for the older file kept beside it.
inline constexpr const char* kOlderTraceSuffix = ".1";

class TraceEnv {
 public:
  virtual ~TraceEnv() = default;

  // Both ids are read from the kernel once (per process, per thread) and
  // read again in the child after fork.
  virtual std::uint32_t ProcessId() = 0;
  // The kernel's id of the calling thread (as ps and /proc show it).
  virtual std::uint32_t ThreadId() = 0;
  virtual LocalTime Now() = 0;

  // The variable's value; empty when it is not set.
  virtual std::string GetEnvironment(const char* pszName) = 0;
  // The folder for temporary files: TMPDIR when set and not empty, else /tmp.
  virtual std::string TempFolder() = 0;

  // The mirror of trace lines meant for a debugger: standard error, one
  // write per line so that lines of other writers do not cut into it.
  virtual void DebugOutput(const std::string& strLine) = 0;

  // Opens a trace file (UTF-8 path) for writing at its end. Never follows a
  // symbolic link in the last component, accepts only a regular file (a
  // new one gets mode 0600) that belongs to the effective user and has a
  // single link, and holds an exclusive advisory lock so that a second
  // writer, in this process or another, is refused before anything is
  // changed. Unless bAppend, a file with lines of an earlier run becomes the
  // older file (strPath + kOlderTraceSuffix), as at a rotation, and a new
  // one is started (emptied instead when it cannot be moved). The open and
  // the rotations of one name are serialised across processes by a lock on
  // the file strPath + ".lock" beside it, which stays. Returns the stream,
  // or nullptr with errno set.
  virtual FILE* OpenTraceFile(const std::string& strPath, bool bAppend) = 0;
  // Current length in bytes of the file behind pFile; false on error.
  virtual bool FileLength(FILE* pFile, std::uint64_t& ullLength) = 0;
  // Writes the bytes to the file behind pFile with one system call (more
  // only if the kernel takes part of them), past the stream's own buffer,
  // which the trace never uses. False when not everything was written; the
  // part that was is then cut off again, so that the file still ends in a
  // whole line.
  virtual bool WriteWhole(FILE* pFile, const char* p, std::size_t nBytes) = 0;
  // Renames the file at strPath, which pFile has open, to strOldPath
  // (replacing what was there) and puts a new trace file at strPath behind
  // the same stream, opened as OpenTraceFile does, all under the lock beside
  // the name. A file at strOldPath that another writer holds is never
  // replaced. If the name no longer refers to pFile's file (it was moved or
  // removed), nothing is renamed: the stream takes up the file the name has
  // now (created if missing, unless another writer holds it). The stream
  // object stays the same, so readers of the pointer see no change. On
  // failure pFile keeps its file and false is returned.
  virtual bool RotateTraceFile(FILE* pFile, const std::string& strPath, const std::string& strOldPath) = 0;
};

// What the trace facility uses: the real system, unless a test installed
// its own (fixed ids, for instance); the caller keeps ownership and puts the
// previous one back (nullptr = the real system).
TraceEnv& GetTraceEnv();
TraceEnv* SetTraceEnv(TraceEnv* pEnv);

// The real implementation.
TraceEnv& SystemTraceEnv();

}  // namespace tov::platform
