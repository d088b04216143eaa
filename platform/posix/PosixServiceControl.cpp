// Services as LSB init scripts: "<folder>/<script> start|stop|status", the
// script being the installed name of the service where it has one
// (ServiceFileNames.h: kavel-dcbd for "KavelDCB"), else its name in lower
// case.
// The folder is TOV_INITD_DIR, else /etc/init.d; the time limit of one script
// run is TOV_INITD_TIMEOUT_MS, else 20 s (a status run may be given less by
// its caller). Whether a service runs is asked of the system bus first (see
// BusServiceState.h); the status script runs only where the bus cannot tell. Scripts are executed directly with
// an argument vector (never through a shell), in a process group of their own
// so that a script that overruns is killed with whatever it started in it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwctype>

#include "platform/Environment.h"
#include "platform/KeptForProcess.h"
#include "platform/ServiceControl.h"
#include "platform/Utf8.h"
#include "platform/posix/BusServiceState.h"
#include "platform/posix/ServiceFileNames.h"

extern char** environ;

namespace tov::platform {
namespace {

constexpr const char* kDefaultScriptDir = "/etc/init.d";
constexpr long kDefaultTimeoutMs = 20000;

enum class RunOutcome { Exited, Killed, TimedOut, NotRun };

struct ScriptRun {
  RunOutcome eOutcome = RunOutcome::NotRun;
  int nCode = 0;  // exit status, signal number or errno, after eOutcome
};

std::uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void NapMs(long nMs) {
  timespec ts{nMs / 1000, (nMs % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

long ScriptTimeoutMs() {
  const std::string strValue = EnvironmentSetting("TOV_INITD_TIMEOUT_MS");
  if (strValue.empty()) return kDefaultTimeoutMs;
  char* pszEnd = nullptr;
  long nValue = std::strtol(strValue.c_str(), &pszEnd, 10);
  return (*pszEnd == '\0' && nValue > 0) ? nValue : kDefaultTimeoutMs;
}

bool IsExecutableFile(const std::string& strPath) {
  struct stat st {};
  return !strPath.empty() && stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(strPath.c_str(), X_OK) == 0;
}

// Empty when the name cannot name a script file of the folder; the first of
// the service's names whose script is there, else the last one.
std::string ScriptPath(const std::wstring& strService) {
  if (strService.empty() || strService[0] == L'.') return {};
  std::wstring strLower;
  for (wchar_t c : strService) {
    if (c == L'/' || c == L'\0') return {};
    strLower += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  }
  std::string strDir = EnvironmentSetting("TOV_INITD_DIR");
  if (strDir.empty()) strDir = kDefaultScriptDir;
  if (strDir.back() != '/') strDir += '/';
  std::string strName;
  if (!utf8::Encode(strLower.data(), strLower.size(), strName, false)) return {};
  std::string strPath;
  for (const std::string& strFile : ServiceFileNames(strName)) {
    strPath = strDir + strFile;
    if (IsExecutableFile(strPath)) break;
  }
  return strPath;
}

// Standard input and output go to /dev/null so that a script neither reads
// the host's input nor writes into what the host prints; standard error stays.
int PrepareSpawn(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attr) {
  int nError = posix_spawn_file_actions_init(&actions);
  if (nError != 0) return nError;
  nError = posix_spawnattr_init(&attr);
  if (nError != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return nError;
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  return 0;
}

ScriptRun Reaped(int nStatus) {
  if (WIFEXITED(nStatus)) return {RunOutcome::Exited, WEXITSTATUS(nStatus)};
  return {RunOutcome::Killed, WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0};
}

// Waits for the child until the deadline; then kills its process group.
ScriptRun WaitForScript(pid_t pid, long nTimeoutMs) {
  const std::uint64_t qwDeadline = NowMs() + static_cast<std::uint64_t>(nTimeoutMs);
  long nNapMs = 1;
  for (;;) {
    int nStatus = 0;
    pid_t nDone = waitpid(pid, &nStatus, WNOHANG);
    if (nDone == pid) return Reaped(nStatus);
    if (nDone < 0 && errno != EINTR) return {RunOutcome::NotRun, errno};
    if (NowMs() >= qwDeadline) break;
    NapMs(nNapMs);
    nNapMs = nNapMs < 20 ? nNapMs * 2 : 20;
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int nStatus = 0;
  while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
  }
  return {RunOutcome::TimedOut, ETIMEDOUT};
}

// nLimitMs: the script's time limit.
ScriptRun RunScript(const std::string& strPath, const char* pszAction, long nLimitMs) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int nError = PrepareSpawn(actions, attr);
  if (nError != 0) return {RunOutcome::NotRun, nError};
  std::string strAction = pszAction;
  char* argv[] = {const_cast<char*>(strPath.c_str()), strAction.data(), nullptr};
  pid_t pid = 0;
  nError = posix_spawn(&pid, strPath.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (nError != 0) return {RunOutcome::NotRun, nError};
  return WaitForScript(pid, nLimitMs);
}

ServiceResult ToResult(const ScriptRun& run) {
  switch (run.eOutcome) {
    case RunOutcome::Exited:
      return {run.nCode == 0, run.nCode};
    case RunOutcome::Killed:
      return {false, 128 + run.nCode};
    case RunOutcome::TimedOut:
    case RunOutcome::NotRun:
      break;
  }
  return {false, run.nCode};
}

class PosixServiceControl final : public ServiceControl {
 public:
  bool Exists(const std::wstring& strService) override { return IsExecutableFile(ScriptPath(strService)); }

  // LSB status: 0 running; 1 to 3 not running (1 and 2 with stale pid or
  // lock files); anything else, or no answer, is unknown.
  ServiceState Query(const std::wstring& strService, std::uint32_t dwLimitMs) override {
    const std::uint64_t qwStart = NowMs();
    if (const auto state = ServiceStateOnBus(strService, dwLimitMs)) return *state;
    const std::uint64_t qwUsed = NowMs() - qwStart;
    std::string strPath = ScriptPath(strService);
    if (qwUsed >= dwLimitMs || !IsExecutableFile(strPath)) return ServiceState::Unknown;
    const long nLeftMs = static_cast<long>(dwLimitMs - qwUsed);
    ScriptRun run = RunScript(strPath, "status", std::min(nLeftMs, ScriptTimeoutMs()));
    if (run.eOutcome != RunOutcome::Exited) return ServiceState::Unknown;
    if (run.nCode == 0) return ServiceState::Running;
    if (run.nCode >= 1 && run.nCode <= 3) return ServiceState::Stopped;
    return ServiceState::Unknown;
  }

  ServiceResult Start(const std::wstring& strService) override { return Control(strService, "start"); }
  ServiceResult Stop(const std::wstring& strService) override { return Control(strService, "stop"); }

 private:
  static ServiceResult Control(const std::wstring& strService, const char* pszAction) {
    std::string strPath = ScriptPath(strService);
    if (!IsExecutableFile(strPath)) return {false, ENOENT};
    return ToResult(RunScript(strPath, pszAction, ScriptTimeoutMs()));
  }
};

}  // namespace

ServiceControl& GetServiceControl() {
  // Never destroyed, so that it serves static objects that outlive it.
  static auto* pControl = KeptForProcess(new PosixServiceControl());
  return *pControl;
}

}  // namespace tov::platform
