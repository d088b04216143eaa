#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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
FILE* CloseWithErrno(int fd, int nError) {
  close(fd);
  errno = nError;
  return nullptr;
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
    // O_NONBLOCK keeps a FIFO or device from blocking the open; it is
    // rejected right after, and the flag is cleared for the regular file.
    const int nFlags =
        O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (bAppend ? (O_RDWR | O_APPEND) : O_WRONLY);
    const int fd = open(strPath.c_str(), nFlags, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0) return CloseWithErrno(fd, errno);
    if (!S_ISREG(st.st_mode)) return CloseWithErrno(fd, EINVAL);
    // In a folder others may write (the temporary folder), a file made by
    // another user would let that user read the trace, and a hard link would
    // have some other file emptied and written: only a file of this user
    // with no other name is used.
    if (st.st_uid != geteuid() || st.st_nlink != 1) return CloseWithErrno(fd, EPERM);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return CloseWithErrno(fd, errno);
    if (fcntl(fd, F_SETFL, nFlags & O_APPEND) != 0) return CloseWithErrno(fd, errno);
    if (!bAppend && ftruncate(fd, 0) != 0) return CloseWithErrno(fd, errno);
    FILE* pFile = fdopen(fd, bAppend ? "a+" : "w");
    if (pFile == nullptr) return CloseWithErrno(fd, errno);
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
    while (nBytes > 0) {
      const ssize_t nWritten = write(fd, p, nBytes);
      if (nWritten < 0 && errno == EINTR) continue;
      if (nWritten <= 0) return false;
      p += nWritten;
      nBytes -= static_cast<std::size_t>(nWritten);
    }
    return true;
  }

  bool RotateTraceFile(FILE* pFile, const std::string& strPath, const std::string& strOldPath) override {
    if (pFile == nullptr) return false;
    // The older file goes first: renaming over it makes ext4 flush the file
    // being renamed at once, which costs a trace that rotates often about
    // twice the time of the removal itself.
    std::remove(strOldPath.c_str());
    if (std::rename(strPath.c_str(), strOldPath.c_str()) != 0) return false;
    FILE* pNew = OpenTraceFile(strPath, false);
    // The new file takes the stream's descriptor number; closing the old
    // description releases the lock on the renamed file.
    if (pNew != nullptr && dup3(fileno(pNew), fileno(pFile), O_CLOEXEC) >= 0) {
      std::fclose(pNew);
      return true;
    }
    if (pNew != nullptr) std::fclose(pNew);
    std::rename(strOldPath.c_str(), strPath.c_str());
    return false;
  }
};

}  // namespace

TraceEnv& SystemTraceEnv() {
  // Never destroyed: static destructors that run after this one may trace.
  static PosixTraceEnv& env = *KeptForProcess(new PosixTraceEnv);
  return env;
}

}  // namespace tov::platform
