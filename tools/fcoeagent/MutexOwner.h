// Who holds the vendor library's machine-wide mutex, read without taking it.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>

class MutexOwner {
 public:
  // Reads the file of the named mutex as the agent names it for this user
  // (TOV_MUTEX_NAMESPACE applies). Never waits and never changes the mutex.
  explicit MutexOwner(const std::wstring& strMutexName);

  // The path of the mutex's file, "/run/fcoeagent/tovmtx.Global.CHBAAPINTMUT"
  // for root.
  const std::string& ObjectName() const { return m_strObject; }
  // True when another process's thread owns the mutex at the moment of the read.
  bool HeldElsewhere() const { return m_tidOwner > 0 && m_pidOwner != getpid(); }
  // Why the mutex's folder or file cannot be used, naming it and, when it
  // is someone else's, its owner; empty when it can be (or is not there yet).
  const std::string& Problem() const { return m_strProblem; }
  // "process 1234 (fcoeagent)", or "thread 1234, which has ended" when the
  // owner died without releasing it.
  std::string Holder() const;

 private:
  std::string m_strObject;
  pid_t m_tidOwner = 0;
  pid_t m_pidOwner = 0;  // 0 when the owner thread no longer exists
  std::string m_strCommand;
  std::string m_strProblem;
};
