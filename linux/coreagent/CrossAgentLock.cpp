#include "linux/coreagent/CrossAgentLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/Environment.h"

namespace kavel::coreagent {
namespace {

constexpr const char* kDefaultRunFolder = "/run/kavel-coreagent";
constexpr const char* kRunFolderSetting = "KAVEL_COREAGENT_RUN_DIR";
constexpr auto kPollInterval = std::chrono::milliseconds(10);

std::string Errno(const std::string& strWhat) { return strWhat + ": " + std::strerror(errno); }

// Opens a state file of the folder. The files are the owner's alone: flock
// needs only an open descriptor, so a file that others may open would let
// any local user hold every agent's lock or keep an apply from starting.
int OpenStateFile(const std::string& strPath, bool bCreate) {
  if (bCreate) return open(strPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  return open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

// Polls a non-blocking flock until it is granted or the time is up.
bool LockWithin(int nFd, int nOperation, long nTimeoutMs) {
  if (nTimeoutMs < 0) {
    int nResult;
    while ((nResult = flock(nFd, nOperation)) != 0 && errno == EINTR) {
    }
    return nResult == 0;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  for (;;) {
    if (flock(nFd, nOperation | LOCK_NB) == 0) return true;
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

std::optional<std::string> CrossAgentLock::RunFolder(std::string& strWhy) {
  std::string strFolder = tov::platform::EnvironmentSetting(kRunFolderSetting);
  if (strFolder.empty()) strFolder = kDefaultRunFolder;
  if (mkdir(strFolder.c_str(), 0755) != 0 && errno != EEXIST) {
    strWhy = Errno("cannot create " + strFolder);
    return std::nullopt;
  }
  struct stat st {};
  if (lstat(strFolder.c_str(), &st) != 0) {
    strWhy = Errno("cannot examine " + strFolder);
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) {
    strWhy = strFolder + " is not a folder";
    return std::nullopt;
  }
  if ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    strWhy = strFolder + " may be written by others than root";
    return std::nullopt;
  }
  return strFolder;
}

int CrossAgentLock::Acquire(const char* pszFile, long nTimeoutMs, LockFailure& eFailure, std::string& strWhy) {
  eFailure = LockFailure::Unusable;
  auto folder = RunFolder(strWhy);
  if (!folder) return -1;
  const std::string strPath = *folder + "/" + pszFile;
  int nFd = OpenStateFile(strPath, true);
  if (nFd < 0) {
    strWhy = Errno("cannot open " + strPath);
    return -1;
  }
  if (LockWithin(nFd, LOCK_EX, nTimeoutMs)) {
    eFailure = LockFailure::None;
    return nFd;
  }
  eFailure = LockFailure::TimedOut;
  strWhy = "timed out waiting for " + strPath;
  close(nFd);
  return -1;
}

void CrossAgentLock::Release(int nFd) {
  if (nFd < 0) return;
  flock(nFd, LOCK_UN);
  close(nFd);
}

LockFailure CrossAgentLock::WaitForNoApply(long nTimeoutMs, std::string& strWhy) {
  auto folder = RunFolder(strWhy);
  if (!folder) return LockFailure::Unusable;
  const std::string strPath = *folder + "/apply";
  int nFd = OpenStateFile(strPath, false);
  if (nFd < 0) {
    if (errno == ENOENT) return LockFailure::None;  // no apply has ever run
    strWhy = Errno("cannot open " + strPath);
    return LockFailure::Unusable;
  }
  // A shared lock is granted once no apply holds the exclusive one; it is
  // given back at once, the caller only needed to see the apply end.
  const bool bDone = LockWithin(nFd, LOCK_SH, nTimeoutMs);
  if (!bDone) strWhy = "an apply is still running after " + std::to_string(nTimeoutMs) + " ms";
  Release(nFd);
  return bDone ? LockFailure::None : LockFailure::TimedOut;
}

long CrossAgentLock::SettingMs(const char* pszName, long nDefault) {
  const std::string strValue = tov::platform::EnvironmentSetting(pszName);
  if (strValue.empty()) return nDefault;
  char* pszEnd = nullptr;
  errno = 0;
  const long nValue = std::strtol(strValue.c_str(), &pszEnd, 10);
  return (errno == 0 && *pszEnd == '\0' && nValue > 0) ? nValue : nDefault;
}

}  // namespace kavel::coreagent
