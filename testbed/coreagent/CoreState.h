// The simulated core agent's machine-wide state, shared by every process
// that loads libCoreAgnt.so and by coreagentctl: the apply marker, the
// cross-agent lock and the optional event log. Everything lives in files of
// one state folder, so separate processes see the same state.
#pragma once

#include <string>

namespace coreagent {

// COREAGENT_STATE_DIR, else the folder of the topology file
// (KAVELHAPI_TOPOLOGY), else TMPDIR or /tmp.
std::string StateDir();

// Milliseconds from an environment variable, or nDefault when it is unset
// or not a positive number.
long EnvMs(const char* pszName, long nDefault);

// An apply is in progress while the marker file exists; a crashed process
// cannot leave an apply running, only coreagentctl apply-end ends it.
bool BeginApply();
bool EndApply();
bool IsApplyRunning();
// Polls until no apply runs or nTimeoutMs passed; true when none runs.
bool WaitForNoApply(long nTimeoutMs);

// The cross-agent lock: an exclusive flock on the lock file. Any open file
// description holds it, so a second holder is kept out whether it is in
// another process or in this one. Returns the descriptor that holds the
// lock, or -1 when nTimeoutMs passed (nTimeoutMs < 0 waits without limit).
int AcquireLock(long nTimeoutMs);
void ReleaseLock(int nFd);

// Appends one line to the file named by COREAGENT_EVENTS, if set.
void LogEvent(const std::string& strEvent);

}  // namespace coreagent
