/*
 * Starts and stops the processes the DCB tests run against and prepares the environment they
 * inherit. Child does the fork, exec and reaping, and the private bus, the init script runs and
 * the directly started daemon are built on it. Settings travel as environment variables of the
 * test process, so they must be set before a child is spawned. Waits with a time limit measure it
 * on the monotonic clock and report failure through their return value.
 */
#include "DcbTestBed.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace dcbtest {

std::uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

namespace {

// 1500 becomes 1 s and 500000000 ns, as nanosleep() wants tv_nsec below one second. A signal can
// end the nap early, so callers loop on their own condition.
void NapMs(long nMs) {
  timespec ts{nMs / 1000, (nMs % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

std::string EnvOr(const char* pszName, const char* pszDefault) {
  const char* psz = std::getenv(pszName);
  return psz != nullptr ? psz : pszDefault;
}

// The search resumes behind the inserted text, so a replacement containing strFrom is not expanded
// again. strFrom must not be empty.
std::string Replace(std::string str, const std::string& strFrom, const std::string& strTo) {
  for (size_t n = str.find(strFrom); n != std::string::npos; n = str.find(strFrom, n + strTo.size())) {
    str.replace(n, strFrom.size(), strTo);
  }
  return str;
}

std::string CurrentUser() {
  const passwd* pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : "root";
}

// Reads one line from fd within the time limit.
bool ReadLine(int fd, std::uint32_t dwTimeoutMs, std::string& strLine) {
  const std::uint64_t qwDeadline = NowMs() + dwTimeoutMs;
  char c = 0;
  while (NowMs() < qwDeadline) {
    pollfd pfd{fd, POLLIN, 0};
    // The short poll lets the deadline be checked again about every 50 ms.
    if (poll(&pfd, 1, 50) <= 0) {
      continue;
    }
    // End of file also lands here, so a writer that exits without a full line fails at once.
    if (read(fd, &c, 1) != 1) {
      return false;
    }
    if (c == '\n') {
      return true;
    }
    strLine += c;
  }
  return false;
}

}  // namespace

// The folders are compiled in, so the tests find their files however they
// are started.
std::string SourcePath(const char* pszRelative) { return std::string(DCBTEST_SOURCE_DIR) + "/" + pszRelative; }
std::string DaemonPath() { return DCBTEST_DAEMON; }
std::string InitScriptPath() { return SourcePath("testbed/initd/kaveldcb"); }

void UseTestbedService(const fs::path& runDir) {
  setenv("KAVELDCB_RUNDIR", runDir.c_str(), 1);
  setenv("KAVELDCBD", DaemonPath().c_str(), 1);
  setenv("KAVELHAPI_TOPOLOGY", SourcePath("testbed/topologies/default.json").c_str(), 1);
}

int RunInitScript(const char* pszAction) {
  Child script;
  if (!script.Spawn({InitScriptPath(), pszAction})) {
    return -1;
  }
  return script.Wait(30000);
}

// Text with no leading number gives 0, which is no process id: kill() would take it as the
// caller's process group.
pid_t ServicePid(const fs::path& runDir) {
  return static_cast<pid_t>(std::atol(ReadFile(runDir / "kaveldcbd.pid").c_str()));
}

bool Child::Spawn(const std::vector<std::string>& vecArgs, int nStdout, uid_t uid, gid_t gid, int nStdin) {
  std::vector<char*> vecArgv;
  for (const std::string& str : vecArgs) {
    vecArgv.push_back(const_cast<char*>(str.c_str()));
  }
  vecArgv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    return false;
  }
  if (pid == 0) {
    // dup2() clears close-on-exec on the copy, so a pipe end opened with O_CLOEXEC still reaches
    // the new program.
    if (nStdout >= 0) {
      dup2(nStdout, STDOUT_FILENO);
    }
    if (nStdin >= 0) {
      dup2(nStdin, STDIN_FILENO);
    }
    // Groups go first and the user id last, because giving up root also gives up the right to
    // change groups. A uid of 0 keeps the current identity and ignores gid.
    if (uid != 0 && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)) {
      _exit(126);
    }
    execv(vecArgv[0], vecArgv.data());
    // Reached only if execv() failed. Spawn() has still returned true in the parent, which sees
    // 127 from Wait().
    _exit(127);
  }
  m_pid = pid;
  return true;
}

void Child::Signal(int nSignal) const {
  // kill() with -1 would signal every process this user may signal.
  if (m_pid > 0) {
    kill(m_pid, nSignal);
  }
}

void Child::Kill() {
  if (m_pid <= 0) {
    return;
  }
  kill(m_pid, SIGKILL);
  kill(m_pid, SIGCONT);
  int nStatus = 0;
  while (waitpid(m_pid, &nStatus, 0) < 0 && errno == EINTR) {
  }
  m_pid = -1;
}

// Returns the exit code, or -1 on a timeout, death by signal or no child. After a timeout m_pid is
// kept, so Kill() still works.
int Child::Wait(std::uint32_t dwTimeoutMs) {
  const std::uint64_t qwDeadline = NowMs() + dwTimeoutMs;
  while (m_pid > 0) {
    int nStatus = 0;
    const pid_t nDone = waitpid(m_pid, &nStatus, WNOHANG);
    if (nDone == m_pid) {
      m_pid = -1;
      return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }
    if (NowMs() >= qwDeadline) {
      return -1;
    }
    NapMs(10);
  }
  return -1;
}

PrivateBus::PrivateBus(const fs::path& dir) : m_dir(dir) {}

bool PrivateBus::Start() {
  fs::create_directories(ServiceDir());
  std::string strConfig = ReadFile(SourcePath("tests/dcb/TestBus.conf.in"));
  strConfig = Replace(strConfig, "@BUS_SOCKET@", (m_dir / "bus").string());
  strConfig = Replace(strConfig, "@SERVICE_DIR@", ServiceDir().string());
  strConfig = Replace(strConfig, "@SERVICE_POLICY@", SourcePath("testbed/kaveldcbd/com.kavel.KavelDCB.conf"));
  strConfig = Replace(strConfig, "@TEST_USER@", CurrentUser());
  const fs::path config = m_dir / "bus.conf";
  WriteFile(config, strConfig);

  int fds[2];
  if (pipe(fds) != 0) {
    return false;
  }
  const bool bSpawned = m_daemon.Spawn(
      {EnvOr("DBUS_DAEMON", "/usr/bin/dbus-daemon"), "--nofork", "--print-address", "--config-file=" + config.string()},
      fds[1]);
  // With the parent's write end closed, ReadLine() sees end of file if the bus daemon dies early.
  close(fds[1]);
  m_strAddress.clear();
  const bool bRead = bSpawned && ReadLine(fds[0], 10000, m_strAddress);
  close(fds[0]);
  if (!bRead) {
    return false;
  }
  // Any local user may connect, as on the system bus.
  fs::permissions(m_dir / "bus", fs::perms::all);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", m_strAddress.c_str(), 1);
  return true;
}

bool DcbDaemon::Start(const PrivateBus& bus, const fs::path& topology, const fs::path& dir) {
  const fs::path pidFile = dir / "kaveldcbd-direct.pid";
  std::error_code ec;
  // A pid file left from an earlier run would make the loop below report success immediately.
  fs::remove(pidFile, ec);
  if (!m_daemon.Spawn(
          {DaemonPath(), "--address", bus.Address(), "--topology", topology.string(), "--pidfile", pidFile.string()})) {
    return false;
  }
  const std::uint64_t qwDeadline = NowMs() + 10000;
  while (NowMs() < qwDeadline) {
    if (fs::exists(pidFile)) {
      return true;
    }
    NapMs(10);
  }
  return false;
}

}  // namespace dcbtest
