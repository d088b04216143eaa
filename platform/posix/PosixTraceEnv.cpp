#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/Environment.h"
#include "platform/KeptForProcess.h"
#include "platform/TraceEnv.h"

namespace tov::platform {
namespace {

// Keeps errno of the failing step while the descriptor is closed.
int CloseWithErrno(int fd, int nError) {
  close(fd);
  errno = nError;
  return -1;
}

// How long a process waits for the lock beside a trace before it gives up
// (the open then fails, or the rotation is tried again later): long against
// the few system calls it guards, short against a host's start.
constexpr long kNameLockWaitUs = 1000000;
constexpr long kNameLockMaxStepUs = 10000;

// Opens strPath (created with mode 0600 if missing) without following a
// symbolic link in the last component and keeps it only if it is a regular
// file of the effective user with a single link. In a folder others may
// write (the temporary folder), a file made by another user would let that
// user read the trace, and a hard link would have some other file emptied
// and written. O_NONBLOCK keeps a FIFO or device from blocking the open; it
// is cleared again for the regular file. -1 with errno on failure.
int OpenChecked(const std::string& strPath, int nAccess) {
  const int nFlags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | nAccess;
  const int fd = open(strPath.c_str(), nFlags, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0) return CloseWithErrno(fd, errno);
  if (!S_ISREG(st.st_mode)) return CloseWithErrno(fd, EINVAL);
  if (st.st_uid != geteuid() || st.st_nlink != 1) return CloseWithErrno(fd, EPERM);
  if (fcntl(fd, F_SETFL, nAccess & O_APPEND) != 0) return CloseWithErrno(fd, errno);
  return fd;
}

// A trace file this process writes: opened as OpenChecked does, for
// appending (this process is its only writer, so every line goes to its
// end), and locked (flock, exclusive) so that a second writer, in this
// process or another, is refused before anything is changed.
int OpenOwned(const std::string& strPath) {
  const int fd = OpenChecked(strPath, O_RDWR | O_APPEND);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return CloseWithErrno(fd, errno);
  return fd;
}

bool LockWithinBound(int fd) {
  long nStepUs = 50;
  long nWaitedUs = 0;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (nWaitedUs >= kNameLockWaitUs) {
      errno = EWOULDBLOCK;
      return false;
    }
    usleep(static_cast<useconds_t>(nStepUs));
    nWaitedUs += nStepUs;
    nStepUs = std::min(nStepUs * 2, kNameLockMaxStepUs);
  }
  return true;
}

// The lock that every writer of a trace takes, on the file of the trace's
// name + ".lock", while it opens the trace and while it rotates it: no
// process can then open the name between a rotation's rename and its open
// and take the new file from the rotating writer. The lock file stays.
// Returns the descriptor that holds the lock, or -1 with errno set.
int LockName(const std::string& strTracePath) {
  const int fd = OpenChecked(strTracePath + ".lock", O_RDONLY);
  if (fd < 0) return -1;
  if (!LockWithinBound(fd)) return CloseWithErrno(fd, errno);
  return fd;
}

// Releases the lock; errno stays as the guarded work left it.
void UnlockName(int fdLock) {
  const int nError = errno;
  close(fdLock);
  errno = nError;
}

// Whether the name still refers to the file behind fd.
bool NamesFile(const std::string& strPath, int fd) {
  struct stat stName {};
  struct stat stOpen {};
  return lstat(strPath.c_str(), &stName) == 0 && fstat(fd, &stOpen) == 0 && stName.st_dev == stOpen.st_dev &&
         stName.st_ino == stOpen.st_ino;
}

// Removes the older file unless a writer holds it: only a file of this
// user can be one of its traces, so another user's file never stops a
// rotation. Anything that cannot be opened is left to the rename.
bool RemoveUnowned(const std::string& strPath) {
  const int fd = open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return true;
  struct stat st {};
  const bool bOurs = fstat(fd, &st) == 0 && st.st_uid == geteuid();
  if (bOurs && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  unlink(strPath.c_str());
  close(fd);
  return true;
}

// The current file becomes the older one. The older file goes first:
// renaming over it makes ext4 flush the file being renamed at once, which
// costs a trace that rotates often about twice the time of the removal.
bool MoveAside(const std::string& strPath, const std::string& strOldPath) {
  return RemoveUnowned(strOldPath) && std::rename(strPath.c_str(), strOldPath.c_str()) == 0;
}

// The stream's descriptor number is given the new file; closing the old
// description releases the lock on the file it had.
bool TakeOver(int fdOld, int fdNew) {
  if (fdNew < 0) return false;
  const bool bDone = dup3(fdNew, fdOld, O_CLOEXEC) >= 0;
  close(fdNew);
  return bDone;
}

// The new file at the name after MoveAside. If it cannot be opened, the
// old file goes back to the name, unless somebody else's file is there by
// now (bPutBack tells), and -1 is returned with errno set.
int OpenAfterMove(const std::string& strPath, const std::string& strOldPath, bool& bPutBack) {
  const int fd = OpenOwned(strPath);
  bPutBack = false;
  if (fd >= 0) return fd;
  const int nError = errno;
  bPutBack = renameat2(AT_FDCWD, strOldPath.c_str(), AT_FDCWD, strPath.c_str(), RENAME_NOREPLACE) == 0;
  errno = nError;
  return -1;
}

// fd is the locked file of an earlier run. Its lines become the older file,
// as at a rotation, and a new file is started; an empty file is kept. When
// it cannot be moved aside it is emptied instead.
int StartAfresh(int fd, const std::string& strPath) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return CloseWithErrno(fd, errno);
  const std::string strOldPath = strPath + kOlderTraceSuffix;
  if (st.st_size > 0 && MoveAside(strPath, strOldPath)) {
    bool bPutBack = false;
    const int fdNew = OpenAfterMove(strPath, strOldPath, bPutBack);
    if (fdNew >= 0 || !bPutBack) {
      CloseWithErrno(fd, errno);
      return fdNew;
    }
  }
  if (ftruncate(fd, 0) != 0) return CloseWithErrno(fd, errno);
  return fd;
}

// The rotation proper; the caller holds the name's lock. When someone
// moved or removed the file, whatever the name holds now is not this
// writer's to rename, so the writer only takes the name up again.
bool RotateUnderLock(int fdOld, const std::string& strPath, const std::string& strOldPath) {
  if (!NamesFile(strPath, fdOld)) return TakeOver(fdOld, OpenOwned(strPath));
  if (!MoveAside(strPath, strOldPath)) return false;
  bool bPutBack = false;
  return TakeOver(fdOld, OpenAfterMove(strPath, strOldPath, bPutBack));
}

// After a short write the file ends in part of a line, which the next line
// would be glued to: the file is cut back to where the line began (its end
// before the write, this process being its only writer). False when the
// part stays.
bool CutBack(int fd, std::size_t nWritten) {
  struct stat st {};
  if (nWritten == 0) return true;
  if (fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < nWritten) return false;
  return ftruncate(fd, st.st_size - static_cast<off_t>(nWritten)) == 0;
}

// The ids of the process and its threads, read from the kernel once: a
// trace line must not cost two system calls for them. A fork gives the
// child new ids, so the child's handler drops the process id and starts a
// new generation, which makes every thread read its own id again.
std::atomic<std::uint32_t> g_dwProcessId{0};
std::atomic<unsigned> g_nForkGeneration{1};

struct ThreadIdCache {
  unsigned nGeneration = 0;
  std::uint32_t dwThreadId = 0;
};
thread_local ThreadIdCache t_threadId;

// The local time of the last second a thread asked for: localtime_r takes
// a lock of the C library and more work than the rest of a line's head.
struct LocalSecondCache {
  time_t tSecond = -1;
  LocalTime time{};
};
thread_local LocalSecondCache t_localSecond;

void ForgetIdsInChild() {
  g_dwProcessId.store(0, std::memory_order_relaxed);
  g_nForkGeneration.fetch_add(1, std::memory_order_relaxed);
}

class PosixTraceEnv final : public TraceEnv {
 public:
  PosixTraceEnv() { pthread_atfork(nullptr, nullptr, ForgetIdsInChild); }

  std::uint32_t ProcessId() override {
    std::uint32_t dwId = g_dwProcessId.load(std::memory_order_relaxed);
    if (dwId == 0) {
      dwId = static_cast<std::uint32_t>(getpid());
      g_dwProcessId.store(dwId, std::memory_order_relaxed);
    }
    return dwId;
  }

  std::uint32_t ThreadId() override {
    const unsigned nGeneration = g_nForkGeneration.load(std::memory_order_relaxed);
    if (t_threadId.nGeneration != nGeneration) {
      t_threadId.dwThreadId = static_cast<std::uint32_t>(gettid());
      t_threadId.nGeneration = nGeneration;
    }
    return t_threadId.dwThreadId;
  }

  LocalTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != t_localSecond.tSecond) {
      tm local{};
      localtime_r(&ts.tv_sec, &local);
      t_localSecond.time = LocalTime{local.tm_hour, local.tm_min, local.tm_sec, 0};
      t_localSecond.tSecond = ts.tv_sec;
    }
    LocalTime now = t_localSecond.time;
    now.nMillisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return now;
  }

  std::string GetEnvironment(const char* pszName) override { return EnvironmentSetting(pszName); }

  std::string TempFolder() override {
    std::string strFolder = GetEnvironment("TMPDIR");
    return strFolder.empty() ? std::string("/tmp") : strFolder;
  }

  void DebugOutput(const std::string& strLine) override {
    const char* p = strLine.data();
    size_t nLeft = strLine.size();
    while (nLeft > 0) {
      const ssize_t nWritten = write(STDERR_FILENO, p, nLeft);
      if (nWritten < 0 && errno == EINTR) continue;
      if (nWritten <= 0) return;
      p += nWritten;
      nLeft -= static_cast<size_t>(nWritten);
    }
  }

  FILE* OpenTraceFile(const std::string& strPath, bool bAppend) override {
    const int fdLock = LockName(strPath);
    if (fdLock < 0) return nullptr;
    const int fd = OpenOwned(strPath);
    const int fdTrace = fd < 0 || bAppend ? fd : StartAfresh(fd, strPath);
    UnlockName(fdLock);
    if (fdTrace < 0) return nullptr;
    FILE* pFile = fdopen(fdTrace, bAppend ? "a+" : "w");
    if (pFile == nullptr) CloseWithErrno(fdTrace, errno);
    return pFile;
  }

  bool FileLength(FILE* pFile, std::uint64_t& ullLength) override {
    struct stat st {};
    if (pFile == nullptr || fstat(fileno(pFile), &st) != 0) return false;
    ullLength = static_cast<std::uint64_t>(st.st_size);
    return true;
  }

  bool WriteWhole(FILE* pFile, const char* p, std::size_t nBytes) override {
    if (pFile == nullptr) return false;
    const int fd = fileno(pFile);
    std::size_t nDone = 0;
    while (nDone < nBytes) {
      const ssize_t nWritten = write(fd, p + nDone, nBytes - nDone);
      if (nWritten < 0 && errno == EINTR) continue;
      if (nWritten <= 0) {
        CutBack(fd, nDone);
        return false;
      }
      nDone += static_cast<std::size_t>(nWritten);
    }
    return true;
  }

  bool RotateTraceFile(FILE* pFile, const std::string& strPath, const std::string& strOldPath) override {
    if (pFile == nullptr) return false;
    const int fdLock = LockName(strPath);
    if (fdLock < 0) return false;
    const bool bDone = RotateUnderLock(fileno(pFile), strPath, strOldPath);
    UnlockName(fdLock);
    return bDone;
  }
};

}  // namespace

TraceEnv& SystemTraceEnv() {
  // Never destroyed: static destructors that run after this one may trace.
  static PosixTraceEnv& env = *KeptForProcess(new PosixTraceEnv);
  return env;
}

}  // namespace tov::platform
