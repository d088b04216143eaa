// Helper processes of a Windows test program: the same program started
// again (CreateProcessW) with "--child ROLE ARG...", running the role's
// function instead of the tests. Roles are registered by the test files.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wintest {

using ChildRole = int (*)(const std::vector<std::wstring>& vecArgs);

// Registers fnRole under pszName; returns true so that it can initialise a
// namespace-scope constant of the test file.
bool RegisterChildRole(const wchar_t* pszName, ChildRole fnRole);

// Runs the role named in the command line when there is one: true with
// nExit set; false for an ordinary test run.
bool RunChildRole(int& nExit);

class ChildProcess {
 public:
  ChildProcess(const std::wstring& strRole, const std::vector<std::wstring>& vecArgs);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return m_hProcess != nullptr; }
  // The exit code, or STILL_ACTIVE when it did not end within dwMs.
  DWORD Wait(DWORD dwMs);
  // Ends the process at once, as a crash would, and waits for it.
  void Kill();

 private:
  HANDLE m_hProcess = nullptr;
};

// An event of the test's own, named so that a child can open it: the name
// holds the parent's process id and a tag.
class NamedEvent {
 public:
  explicit NamedEvent(const std::wstring& strTag);
  ~NamedEvent() { CloseHandle(m_hEvent); }
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  const std::wstring& Name() const { return m_strName; }
  bool WaitMs(DWORD dwMs) const { return WaitForSingleObject(m_hEvent, dwMs) == WAIT_OBJECT_0; }
  static bool Set(const std::wstring& strName);

 private:
  std::wstring m_strName;
  HANDLE m_hEvent;
};

// A bound for the waits on a child that should happen almost at once.
constexpr DWORD kChildWaitMs = 30000;

}  // namespace wintest
