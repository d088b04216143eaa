#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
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

class PosixTraceEnv final : public TraceEnv {
 public:
  std::uint32_t ProcessId() override { return static_cast<std::uint32_t>(getpid()); }
  std::uint32_t ThreadId() override { return static_cast<std::uint32_t>(gettid()); }

  LocalTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return LocalTime{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000)};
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
};

}  // namespace

TraceEnv& SystemTraceEnv() {
  // Never destroyed: static destructors that run after this one may trace.
  static PosixTraceEnv& env = *KeptForProcess(new PosixTraceEnv);
  return env;
}

}  // namespace tov::platform
