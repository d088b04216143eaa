// Child processes for the end-to-end tests: a program run with its own
// arguments and environment additions, its standard output read line by
// line while it runs.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace fcoetest {

class TestProcess {
 public:
  // Starts strProgram with vecArgs; mapEnv is added to (and overrides) this
  // process's environment. Standard error is inherited.
  TestProcess(const std::string& strProgram, const std::vector<std::string>& vecArgs,
              const std::map<std::string, std::string>& mapEnv);
  ~TestProcess();
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // The next line without its line feed; false at the end of the output.
  bool ReadLine(std::string& strLine);
  // Reads the rest of the output and returns the exit status (-1 when the
  // process did not exit normally).
  int Finish(std::vector<std::string>* pvecRest = nullptr);

 private:
  pid_t m_pid = -1;
  FILE* m_pOutput = nullptr;
  int m_nStatus = -1;
};

// Runs a program to its end: its output lines, and its exit status in
// *pnStatus when given.
std::vector<std::string> RunToEnd(const std::string& strProgram, const std::vector<std::string>& vecArgs,
                                  const std::map<std::string, std::string>& mapEnv, int* pnStatus = nullptr);

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// How often strNeedle occurs in strText.
int CountOf(const std::string& strText, const std::string& strNeedle);

}  // namespace fcoetest
