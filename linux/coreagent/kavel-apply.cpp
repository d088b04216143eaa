// kavel-apply COMMAND [ARG...]: runs a command as a configuration apply of
// the Linux core agent. While it runs, the apply marker is held and every
// agent's WaitForApplyDone waits; when the command ends, or this program is
// killed, the kernel drops the marker's lock and the agents go on.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "linux/coreagent/CrossAgentLock.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kavel-apply COMMAND [ARG...]\n");
    return 2;
  }
  std::string strWhy;
  kavel::coreagent::LockFailure eFailure = kavel::coreagent::LockFailure::None;
  const int nFd = kavel::coreagent::CrossAgentLock::Acquire("apply", -1, eFailure, strWhy);
  if (nFd < 0) {
    std::fprintf(stderr, "kavel-apply: %s\n", strWhy.c_str());
    return 1;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("kavel-apply: fork");
    return 1;
  }
  if (pid == 0) {
    // The command must not keep the marker once this program is gone.
    close(nFd);
    execvp(argv[1], argv + 1);
    std::perror("kavel-apply: exec");
    _exit(127);
  }
  int nStatus = 0;
  while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
  }
  kavel::coreagent::CrossAgentLock::Release(nFd);
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}
