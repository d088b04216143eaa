// kavel-apply COMMAND [ARG...]: runs a command as a configuration apply of
// the Linux core agent. While it runs, the apply marker is held and every
// agent's WaitForApplyDone waits. The marker is given back when the command
// has ended: TERM, INT and HUP sent to this program are passed on to the
// command, which decides when it ends, and the marker stays held meanwhile.
// Only when this program itself is killed (KILL) does the kernel drop the
// marker while the command may go on.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "linux/coreagent/CrossAgentLock.h"

namespace {

constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP};

// The forwarded signals and SIGCHLD, which this program takes with
// sigwaitinfo instead of handlers.
sigset_t AwaitedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int nSignal : kForwarded) sigaddset(&set, nSignal);
  sigaddset(&set, SIGCHLD);
  return set;
}

// In the child: the command gets the signal mask this program was started
// with, and must not keep the marker once this program is gone.
[[noreturn]] void ExecCommand(char** argv, int nMarkerFd, const sigset_t& oldMask) {
  close(nMarkerFd);
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  execvp(argv[0], argv);
  std::perror("kavel-apply: exec");
  _exit(127);
}

// Waits until the command has ended, passing every forwarded signal that
// arrives meanwhile on to it. REQUIRES: the awaited signals are blocked.
// Returns the command's wait status.
int WaitForCommand(pid_t pid, const sigset_t& awaited) {
  for (;;) {
    const int nSignal = sigwaitinfo(&awaited, nullptr);
    if (nSignal < 0) continue;  // EINTR: only a stop and continue gets here
    if (nSignal != SIGCHLD) {
      kill(pid, nSignal);
      continue;
    }
    int nStatus = 0;
    pid_t nDone = 0;
    while ((nDone = waitpid(pid, &nStatus, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (nDone == pid) return nStatus;
  }
}

constexpr const char* kUsage = "usage: kavel-apply COMMAND [ARG...]\n";

int PrintHelp() {
  std::printf(
      "%s"
      "Runs COMMAND while holding the apply marker of the Linux core agent, so that\n"
      "no FcoeAgent agent reads the adapters until COMMAND has ended. TERM, INT and\n"
      "HUP are passed on to COMMAND. The exit status is COMMAND's, 128 plus the\n"
      "signal that ended it, 127 when it could not be started, 1 when the marker\n"
      "could not be taken, 2 for bad usage.\n",
      kUsage);
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // No command is named so: asked for, the help goes to standard output.
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) return PrintHelp();
  std::string strWhy;
  kavel::coreagent::LockFailure eFailure = kavel::coreagent::LockFailure::None;
  const int nFd = kavel::coreagent::CrossAgentLock::Acquire("apply", -1, eFailure, strWhy);
  if (nFd < 0) {
    std::fprintf(stderr, "kavel-apply: %s\n", strWhy.c_str());
    return 1;
  }
  // Blocked before the fork, so that no signal is lost between the fork
  // and the wait. A SIGCHLD ignored by whoever started this program would
  // take the command's exit status away.
  signal(SIGCHLD, SIG_DFL);
  const sigset_t awaited = AwaitedSignals();
  sigset_t oldMask;
  sigprocmask(SIG_BLOCK, &awaited, &oldMask);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("kavel-apply: fork");
    return 1;
  }
  if (pid == 0) ExecCommand(argv + 1, nFd, oldMask);
  const int nStatus = WaitForCommand(pid, awaited);
  kavel::coreagent::CrossAgentLock::Release(nFd);
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}
