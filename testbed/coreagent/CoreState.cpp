/*
 * Keeps the state in the file system rather than in memory: an apply is the mere presence of a
 * marker file, the lock is a flock on a second file. Paths are worked out from the environment at
 * each call, so processes see each other's state only if their settings lead to the same folder.
 * Waiting is done by polling against a steady clock, which changes of the system time do not
 * disturb.
 */
#include "testbed/coreagent/CoreState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace coreagent {
namespace {

constexpr const char* kApplyFile = "coreagent-apply";
constexpr const char* kLockFile = "coreagent-lock";
constexpr auto kPollInterval = std::chrono::milliseconds(10);

std::string StatePath(const char* pszName) { return StateDir() + "/" + pszName; }

}  // namespace

std::string StateDir() {
  const char* pszDir = std::getenv("COREAGENT_STATE_DIR");
  if (pszDir != nullptr && *pszDir != '\0') return pszDir;
  const char* pszTopology = std::getenv("KAVELHAPI_TOPOLOGY");
  if (pszTopology != nullptr && *pszTopology != '\0') {
    std::string strTopology = pszTopology;
    size_t nSlash = strTopology.rfind('/');
    if (nSlash == std::string::npos) return ".";
    // For "/topo.json" the slash is at 0 and substr would give an empty string, so the root is
    // named outright.
    return nSlash == 0 ? "/" : strTopology.substr(0, nSlash);
  }
  const char* pszTmp = std::getenv("TMPDIR");
  return (pszTmp != nullptr && *pszTmp != '\0') ? pszTmp : "/tmp";
}

long EnvMs(const char* pszName, long nDefault) {
  const char* pszValue = std::getenv(pszName);
  if (pszValue == nullptr || *pszValue == '\0') return nDefault;
  char* pszEnd = nullptr;
  long nValue = std::strtol(pszValue, &pszEnd, 10);
  // The whole text must be a number: "250" gives 250, while "250ms" and "0" give nDefault.
  return (*pszEnd == '\0' && nValue > 0) ? nValue : nDefault;
}

bool BeginApply() {
  int nFd = open(StatePath(kApplyFile).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (nFd < 0) return false;
  close(nFd);
  return true;
}

// A marker that is already gone counts as success, so ending an apply twice does no harm.
bool EndApply() { return unlink(StatePath(kApplyFile).c_str()) == 0 || errno == ENOENT; }

bool IsApplyRunning() { return access(StatePath(kApplyFile).c_str(), F_OK) == 0; }

bool WaitForNoApply(long nTimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  // The marker is looked at before the deadline, so even a timeout of 0 gets one real check.
  while (IsApplyRunning()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

int AcquireLock(long nTimeoutMs) {
  int nFd = open(StatePath(kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (nFd < 0) return -1;
  if (nTimeoutMs < 0) {
    int nResult;
    // A signal can interrupt the blocking flock; only then is it tried again.
    while ((nResult = flock(nFd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (nResult == 0) return nFd;
    close(nFd);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  for (;;) {
    if (flock(nFd, LOCK_EX | LOCK_NB) == 0) return nFd;
    // EWOULDBLOCK means another holder, EINTR a signal; both are retried until the deadline. Any
    // other error ends the wait at once.
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      close(nFd);
      return -1;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Accepts -1, so a caller may pass its "not held" value. The file itself stays: if it were
// removed, a waiter could lock the old inode while a newcomer locks a new one.
void ReleaseLock(int nFd) {
  if (nFd < 0) return;
  flock(nFd, LOCK_UN);
  close(nFd);
}

void LogEvent(const std::string& strEvent) {
  const char* pszPath = std::getenv("COREAGENT_EVENTS");
  if (pszPath == nullptr || *pszPath == '\0') return;
  int nFd = open(pszPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (nFd < 0) return;
  std::string strLine = strEvent + " " + std::to_string(getpid()) + "\n";
  // One write of a short line to an O_APPEND file: lines of several
  // processes never mix.
  ssize_t nWritten = write(nFd, strLine.data(), strLine.size());
  (void)nWritten;
  close(nFd);
}

}  // namespace coreagent
