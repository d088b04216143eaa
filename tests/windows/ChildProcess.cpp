/*
 * Starts a second copy of the running program in a chosen role and gives the parent the means to
 * wait for it, kill it and synchronise with it. RegisterChildRole fills a map during static
 * initialisation; the ChildProcess constructor builds a command line naming a role, and in the new
 * process RunChildRole looks that name up and calls its function, whose result becomes the exit
 * code. So main must call RunChildRole before it starts the tests. Named events carry signals
 * between the two processes.
 */
#include "tests/windows/ChildProcess.h"

#include <shellapi.h>

#include <map>

namespace wintest {
namespace {

// A local static is built on first use, so registrations from other translation units work
// whatever their initialisation order.
std::map<std::wstring, ChildRole>& Roles() {
  static std::map<std::wstring, ChildRole> roles;
  return roles;
}

std::wstring OwnPath() {
  std::wstring strPath(MAX_PATH, L'\0');
  for (;;) {
    // A path that does not fit returns the buffer size itself, so only a smaller result is
    // complete; the buffer grows from 260 to 520 and so on.
    const DWORD dwLen = GetModuleFileNameW(nullptr, strPath.data(), static_cast<DWORD>(strPath.size()));
    if (dwLen < strPath.size()) {
      strPath.resize(dwLen);
      return strPath;
    }
    strPath.resize(strPath.size() * 2);
  }
}

// The arguments are test-made words without quotes or spaces, except the
// program path, which is quoted.
std::wstring CommandLine(const std::wstring& strRole, const std::vector<std::wstring>& vecArgs) {
  std::wstring strLine = L"\"" + OwnPath() + L"\" --child " + strRole;
  for (const std::wstring& strArg : vecArgs) strLine += L" " + strArg;
  return strLine;
}

}  // namespace

bool RegisterChildRole(const wchar_t* pszName, ChildRole fnRole) {
  Roles()[pszName] = fnRole;
  return true;
}

bool RunChildRole(int& nExit) {
  int nArgs = 0;
  wchar_t** ppszArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
  if (ppszArgs == nullptr) return false;
  std::vector<std::wstring> vecArgs(ppszArgs, ppszArgs + nArgs);
  LocalFree(ppszArgs);
  if (vecArgs.size() < 3 || vecArgs[1] != L"--child") return false;
  const auto it = Roles().find(vecArgs[2]);
  nExit = it == Roles().end() ? 100 : it->second(std::vector<std::wstring>(vecArgs.begin() + 3, vecArgs.end()));
  return true;
}

ChildProcess::ChildProcess(const std::wstring& strRole, const std::vector<std::wstring>& vecArgs) {
  std::wstring strLine = CommandLine(strRole, vecArgs);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the modifiable string.
  if (CreateProcessW(nullptr, strLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != FALSE) {
    CloseHandle(pi.hThread);
    m_hProcess = pi.hProcess;
  }
}

ChildProcess::~ChildProcess() {
  if (m_hProcess == nullptr) return;
  if (Wait(0) == STILL_ACTIVE) Kill();
  CloseHandle(m_hProcess);
}

DWORD ChildProcess::Wait(DWORD dwMs) {
  if (m_hProcess == nullptr || WaitForSingleObject(m_hProcess, dwMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD dwExit = STILL_ACTIVE;
  GetExitCodeProcess(m_hProcess, &dwExit);
  return dwExit;
}

void ChildProcess::Kill() {
  if (m_hProcess == nullptr) return;
  TerminateProcess(m_hProcess, 99);
  // TerminateProcess only requests the end; the wait lets its effects be seen on return.
  WaitForSingleObject(m_hProcess, kChildWaitMs);
}

NamedEvent::NamedEvent(const std::wstring& strTag)
    : m_strName(L"Local\\FcoeAgentTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + strTag),
      m_hEvent(CreateEventW(nullptr, TRUE, FALSE, m_strName.c_str())) {}

bool NamedEvent::Set(const std::wstring& strName) {
  HANDLE hEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, strName.c_str());
  if (hEvent == nullptr) return false;
  const bool bSet = SetEvent(hEvent) != FALSE;
  CloseHandle(hEvent);
  return bSet;
}

}  // namespace wintest
