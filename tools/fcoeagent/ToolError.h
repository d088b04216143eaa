// A failure the fcoeagent host explains to people and programs.
#pragma once

#include <string>

struct ToolError {
  std::string strCode;   // one stable word for programs, "no-key-store"
  std::string strCause;  // what is wrong
  std::string strFix;    // what to do about it; may be empty
};
