// A program run to its end with its standard output and standard error
// kept apart, for the tests of the fcoeagent command line.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fcoetest {

struct ToolResult {
  int nStatus = -1;  // exit status; -1 when the program did not exit normally
  std::string strOut;
  std::string strErr;
};

// Runs strProgram with vecArgs; mapEnv is added to (and overrides) this
// process's environment. strScratch is a folder for the captured streams.
// With bErrTerminal standard error is a pseudo-terminal, as when a person
// runs the command, and strErr holds what was written to it.
ToolResult RunCaptured(const std::string& strProgram, const std::vector<std::string>& vecArgs,
                       const std::map<std::string, std::string>& mapEnv, const std::string& strScratch,
                       bool bErrTerminal = false);

}  // namespace fcoetest
