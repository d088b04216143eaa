#include "tests/agent_ops/ToolRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "tests/agent_lifecycle/TestProcess.h"

extern char** environ;

namespace fcoetest {

ToolResult RunCaptured(const std::string& strProgram, const std::vector<std::string>& vecArgs,
                       const std::map<std::string, std::string>& mapEnv, const std::string& strScratch) {
  std::vector<std::string> vecEnv;
  for (char** pp = environ; *pp != nullptr; ++pp) {
    const std::string strEntry = *pp;
    if (mapEnv.count(strEntry.substr(0, strEntry.find('='))) == 0) vecEnv.push_back(strEntry);
  }
  for (const auto& [strName, strValue] : mapEnv) vecEnv.push_back(strName + "=" + strValue);
  std::vector<std::string> vecArgv{strProgram};
  vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
  std::vector<char*> argv;
  for (auto& str : vecArgv) argv.push_back(str.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& str : vecEnv) envp.push_back(str.data());
  envp.push_back(nullptr);

  const std::string strOut = strScratch + "/tool.out";
  const std::string strErr = strScratch + "/tool.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ToolResult result;
  pid_t pid = -1;
  if (posix_spawn(&pid, strProgram.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int nWait = 0;
    while (waitpid(pid, &nWait, 0) < 0 && errno == EINTR) {
    }
    result.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.strOut = ReadFile(strOut);
  result.strErr = ReadFile(strErr);
  return result;
}

}  // namespace fcoetest
