// The head of a trace line, written straight into UTF-8 bytes: the same text
// that the head format "%s\tPID:%x\tTID:%x\t%02.2d:%02.2d:%02.2d.%03.3d\t
// (%I64X)\tTIER %d\t\t" gives, without a pass of the wide printf per line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/TraceEnv.h"

namespace tov::trace {

struct LineHead {
  std::uint32_t dwProcessId;
  std::uint32_t dwThreadId;
  platform::LocalTime time;
  std::uint64_t ullCounter;
  int nTier;  // printed as a signed number, as "%d" does
};

// Appends strModule (already UTF-8) and the head fields to strOut.
void AppendLineHead(std::string& strOut, const std::string& strModule, const LineHead& head);

}  // namespace tov::trace
