// The DCB tests' outside world: a private dbus-daemon loading the service's
// bus policy, the real kaveldcbd, topology files in a temporary folder.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace dcbtest {

namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::WriteFile;

// A temporary folder the unprivileged user of the policy tests can read.
class TempDir : public testsupport::TempDir {
 public:
  TempDir()
      : testsupport::TempDir("dcbtest", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec) {}
};

std::string SourcePath(const char* pszRelative);  // below the source folder
std::uint64_t NowMs();

// A child process started with an argument vector; optionally as another
// user (only when running as root). Killed and reaped on destruction.
class Child {
 public:
  Child() = default;
  ~Child() { Kill(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // nStdout >= 0: the child's standard output goes there; nStdin >= 0: its
  // standard input comes from there.
  bool Spawn(const std::vector<std::string>& vecArgs, int nStdout = -1, uid_t uid = 0, gid_t gid = 0, int nStdin = -1);
  void Signal(int nSignal) const;
  // Sends SIGKILL (unless gone) and reaps.
  void Kill();
  // Waits for the exit; the exit status, or -1 on timeout or a signal.
  int Wait(std::uint32_t dwTimeoutMs);
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

// dbus-daemon on a socket in dir, with TestBus.conf.in filled in; its
// address is exported as DBUS_SYSTEM_BUS_ADDRESS for this process.
class PrivateBus {
 public:
  explicit PrivateBus(const fs::path& dir);
  bool Start();
  void Stop() { m_daemon.Kill(); }
  void Pause() const { m_daemon.Signal(SIGSTOP); }
  void Resume() const { m_daemon.Signal(SIGCONT); }
  const std::string& Address() const { return m_strAddress; }
  fs::path ServiceDir() const { return m_dir / "services"; }

 private:
  fs::path m_dir;
  std::string m_strAddress;
  Child m_daemon;
};

// kaveldcbd run directly (not through its init script).
class DcbDaemon {
 public:
  // Waits (bounded) until the daemon owns its name, shown by its pid file.
  bool Start(const PrivateBus& bus, const fs::path& topology, const fs::path& dir);
  void Kill() { m_daemon.Kill(); }
  Child& Process() { return m_daemon; }

 private:
  Child m_daemon;
};

// The kaveldcbd program and init script of this build.
std::string DaemonPath();
std::string InitScriptPath();

// The testbed's service as its init script runs it: the daemon of this build
// on the bus of this process, its pid file and log in runDir, serving the
// demo topology (settings exported for this process and its children).
void UseTestbedService(const fs::path& runDir);
// Runs the init script with the action; its exit status, -1 when it could
// not be run or overran 30 s.
int RunInitScript(const char* pszAction);
// The pid in the pid file of runDir (0 without one).
pid_t ServicePid(const fs::path& runDir);

}  // namespace dcbtest
