/*
 * Runs a child program with its standard output connected to a pipe that the parent reads. The
 * constructor merges the environment, spawns the child and leaves a pid and a stream in the
 * object. ReadLine takes lines from that stream, and Finish drains and closes it before it reaps
 * the child. The destructor calls Finish too, so an object that goes out of scope waits for its
 * child to end.
 */
#include "tests/agent_lifecycle/TestProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace fcoetest {
namespace {

// Inherited entries that mapEnv names are dropped before its own are added, so a name never comes
// from both. With A=1 and B=3 inherited and A set to 2, the child gets B=3 and A=2.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& mapEnv) {
  std::vector<std::string> vecEnv;
  for (char** pp = environ; *pp != nullptr; ++pp) {
    std::string strEntry = *pp;
    if (mapEnv.count(strEntry.substr(0, strEntry.find('='))) == 0) vecEnv.push_back(strEntry);
  }
  for (const auto& [strName, strValue] : mapEnv) vecEnv.push_back(strName + "=" + strValue);
  return vecEnv;
}

// The pointers lead into the strings of vecText, which must stay alive and unchanged until the
// spawn. The closing null marks the end of argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& vecText) {
  std::vector<char*> vecPointers;
  for (auto& str : vecText) vecPointers.push_back(str.data());
  vecPointers.push_back(nullptr);
  return vecPointers;
}

}  // namespace

TestProcess::TestProcess(const std::string& strProgram, const std::vector<std::string>& vecArgs,
                         const std::map<std::string, std::string>& mapEnv) {
  int anPipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copy that dup2 puts on
  // standard output does not carry the flag.
  if (pipe2(anPipe, O_CLOEXEC) != 0) return;
  std::vector<std::string> vecArgv{strProgram};
  vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
  std::vector<std::string> vecEnv = MergedEnvironment(mapEnv);
  auto argv = Pointers(vecArgv);
  auto envp = Pointers(vecEnv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, anPipe[1], STDOUT_FILENO);
  if (posix_spawn(&m_pid, strProgram.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    m_pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go, or reading would never reach the end of the output.
  close(anPipe[1]);
  m_pOutput = fdopen(anPipe[0], "r");
}

TestProcess::~TestProcess() { Finish(); }

bool TestProcess::ReadLine(std::string& strLine) {
  if (m_pOutput == nullptr) return false;
  char szBuffer[4096];
  if (std::fgets(szBuffer, sizeof szBuffer, m_pOutput) == nullptr) return false;
  strLine = szBuffer;
  if (!strLine.empty() && strLine.back() == '\n') strLine.pop_back();
  return true;
}

int TestProcess::Finish(std::vector<std::string>* pvecRest) {
  std::string strLine;
  // Reading comes before waiting: a child blocked on a full pipe would never exit.
  while (ReadLine(strLine)) {
    if (pvecRest != nullptr) pvecRest->push_back(strLine);
  }
  if (m_pOutput != nullptr) {
    std::fclose(m_pOutput);
    m_pOutput = nullptr;
  }
  if (m_pid > 0) {
    int nStatus = 0;
    while (waitpid(m_pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    m_nStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    // A later call skips the wait and returns the stored status.
    m_pid = -1;
  }
  return m_nStatus;
}

std::vector<std::string> RunToEnd(const std::string& strProgram, const std::vector<std::string>& vecArgs,
                                  const std::map<std::string, std::string>& mapEnv, int* pnStatus) {
  TestProcess process(strProgram, vecArgs, mapEnv);
  std::vector<std::string> vecLines;
  int nStatus = process.Finish(&vecLines);
  if (pnStatus != nullptr) *pnStatus = nStatus;
  return vecLines;
}

int CountOf(const std::string& strText, const std::string& strNeedle) {
  int nCount = 0;
  // Continues behind each match, so matches do not overlap: "aa" counts once in "aaa".
  for (size_t nPos = strText.find(strNeedle); nPos != std::string::npos;
       nPos = strText.find(strNeedle, nPos + strNeedle.size())) {
    ++nCount;
  }
  return nCount;
}

}  // namespace fcoetest
