/*
 * Runs a program to its end and returns its exit status and both output streams. RunCaptured
 * merges the environments, builds the argument arrays, redirects the child's streams and reads the
 * results after the child has ended. Standard error goes to a file or, on request, to a
 * pseudo-terminal from OpenTerminal that DrainTerminal empties afterwards.
 */
#include "tests/agent_ops/ToolRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tests/agent_lifecycle/TestProcess.h"

// Declared outside the namespace, since inside it the name would mean a different variable.
extern char** environ;

namespace fcoetest {

namespace {

// The master side of a new pseudo-terminal, and the path of its other side.
int OpenTerminal(std::string& strSlave) {
  const int fdMaster = posix_openpt(O_RDWR | O_NOCTTY);
  if (fdMaster < 0 || grantpt(fdMaster) != 0 || unlockpt(fdMaster) != 0) return -1;
  // ptsname returns a buffer that later calls may overwrite, so the path is copied at once.
  strSlave = ptsname(fdMaster);
  return fdMaster;
}

// What the program wrote to the terminal; the master reports EIO once the
// other side is closed and everything was read.
std::string DrainTerminal(int fdMaster) {
  std::string strOut;
  // With O_NONBLOCK the read loop also ends when some process still has the other side open; a
  // blocking read would wait for it.
  fcntl(fdMaster, F_SETFL, fcntl(fdMaster, F_GETFL) | O_NONBLOCK);
  char szBuffer[4096];
  for (ssize_t n; (n = read(fdMaster, szBuffer, sizeof szBuffer)) > 0;) strOut.append(szBuffer, static_cast<size_t>(n));
  close(fdMaster);
  return strOut;
}

}  // namespace

ToolResult RunCaptured(const std::string& strProgram, const std::vector<std::string>& vecArgs,
                       const std::map<std::string, std::string>& mapEnv, const std::string& strScratch,
                       bool bErrTerminal) {
  std::vector<std::string> vecEnv;
  for (char** pp = environ; *pp != nullptr; ++pp) {
    const std::string strEntry = *pp;
    // Compares only the part before '=', so an inherited entry that mapEnv replaces is left out
    // and the child sees a single value.
    if (mapEnv.count(strEntry.substr(0, strEntry.find('='))) == 0) vecEnv.push_back(strEntry);
  }
  for (const auto& [strName, strValue] : mapEnv) vecEnv.push_back(strName + "=" + strValue);
  std::vector<std::string> vecArgv{strProgram};
  vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
  std::vector<char*> argv;
  // argv and envp point into these strings, so vecArgv and vecEnv must not change from here until
  // the spawn.
  for (auto& str : vecArgv) argv.push_back(str.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& str : vecEnv) envp.push_back(str.data());
  envp.push_back(nullptr);

  const std::string strOut = strScratch + "/tool.out";
  std::string strErr = strScratch + "/tool.err";
  // OpenTerminal replaces strErr with the terminal's path, which the child then opens like a file.
  const int fdTerminal = bErrTerminal ? OpenTerminal(strErr) : -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that reads its input gets end of file at once and cannot hang the test.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Truncated, so nothing of an earlier run in the same folder is left in the result.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, strErr.c_str(),
                                   bErrTerminal ? O_RDWR | O_NOCTTY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ToolResult result;
  pid_t pid = -1;
  if (posix_spawn(&pid, strProgram.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int nWait = 0;
    // A signal may interrupt the wait; the child is still running then, so the wait is repeated.
    while (waitpid(pid, &nWait, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1, the same as one that could not be started.
    result.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.strOut = ReadFile(strOut);
  result.strErr = bErrTerminal ? DrainTerminal(fdTerminal) : ReadFile(strErr);
  return result;
}

}  // namespace fcoetest
