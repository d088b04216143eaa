// The machine-wide state that all agents of the product share through the
// Linux core agent: the cross-agent lock and the apply marker. Both are
// flock(2) locks on files of one run folder, so they work across processes
// and a process that dies releases what it held.
//
//   <run folder>/lock   exclusive flock while an agent holds the lock
//   <run folder>/apply  exclusive flock while a configuration apply runs;
//                       waiting for the apply takes a shared flock
//
// The run folder is /run/kavel-coreagent, or KAVEL_COREAGENT_RUN_DIR (read
// through platform/Environment.h, so a set-user-ID program never takes it
// from its caller). It must belong to root or to the effective user and must not be
// writable by group or others; anything else is refused, because whoever
// can write there can hold every agent's lock. The two files are created
// with mode 0600, so only their owner (root) can open them at all.
#pragma once

#include <optional>
#include <string>

namespace kavel::coreagent {

// Why a lock was not taken.
enum class LockFailure { None, TimedOut, Unusable };

class CrossAgentLock {
 public:
  // The run folder, checked (created when missing and the caller may).
  // Empty optional, with the reason in strWhy, when it is unusable.
  static std::optional<std::string> RunFolder(std::string& strWhy);

  // Takes the exclusive flock of file pszFile ("lock" or "apply") of the
  // run folder, waiting at most nTimeoutMs (< 0: without limit). The
  // descriptor holding it, or -1 with eFailure and strWhy set.
  static int Acquire(const char* pszFile, long nTimeoutMs, LockFailure& eFailure, std::string& strWhy);
  static void Release(int nFd);

  // Waits at most nTimeoutMs until no apply runs. None when none runs (or
  // none ever ran); TimedOut while one still runs; Unusable when the marker
  // cannot be examined (an unusable folder, a caller that is not root).
  static LockFailure WaitForNoApply(long nTimeoutMs, std::string& strWhy);

  // Milliseconds from a setting (EnvironmentSetting), or nDefault when unset or
  // not a positive number.
  static long SettingMs(const char* pszName, long nDefault);
};

}  // namespace kavel::coreagent
