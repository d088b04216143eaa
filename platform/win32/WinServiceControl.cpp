#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/Environment.h"
#include "platform/KeptForProcess.h"
#include "platform/ServiceControl.h"

namespace tov::platform {
namespace {

// How long a start or stop may take before it is reported as failed; the
// same setting and default as the Linux edition's script runs.
constexpr DWORD kDefaultTimeoutMs = 20000;
constexpr DWORD kPollMs = 50;

DWORD RequestTimeoutMs() {
  const std::string strValue = EnvironmentSetting("TOV_INITD_TIMEOUT_MS");
  if (strValue.empty()) return kDefaultTimeoutMs;
  char* pszEnd = nullptr;
  const unsigned long ulValue = std::strtoul(strValue.c_str(), &pszEnd, 10);
  return (*pszEnd == '\0' && ulValue > 0 && ulValue <= 0xFFFFFFFFul) ? static_cast<DWORD>(ulValue) : kDefaultTimeoutMs;
}

// A handle of the Service Control Manager or of a service, closed on scope exit.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE h) : m_h(h) {}
  ~ScHandle() {
    if (m_h != nullptr) CloseServiceHandle(m_h);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE Get() const { return m_h; }
  explicit operator bool() const { return m_h != nullptr; }

 private:
  SC_HANDLE m_h;
};

// The service opened with dwAccess; a null handle with GetLastError's code.
SC_HANDLE OpenNamedService(const std::wstring& strService, DWORD dwAccess) {
  if (strService.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return nullptr;
  return OpenServiceW(manager.Get(), strService.c_str(), dwAccess);
}

bool QueryState(SC_HANDLE hService, DWORD& dwState) {
  SERVICE_STATUS_PROCESS status{};
  DWORD cbNeeded = 0;
  if (QueryServiceStatusEx(hService, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                           &cbNeeded) == FALSE) {
    return false;
  }
  dwState = status.dwCurrentState;
  return true;
}

// Polls until the service reaches dwWanted or dwLimitMs have passed.
ServiceResult WaitForState(SC_HANDLE hService, DWORD dwWanted, DWORD dwLimitMs) {
  const ULONGLONG ullDeadline = GetTickCount64() + dwLimitMs;
  for (;;) {
    DWORD dwState = 0;
    if (!QueryState(hService, dwState)) return {false, static_cast<int>(GetLastError())};
    if (dwState == dwWanted) return {true, 0};
    if (dwWanted == SERVICE_RUNNING && dwState == SERVICE_STOPPED) {
      return {false, static_cast<int>(ERROR_SERVICE_NOT_ACTIVE)};  // it started and ended again
    }
    if (GetTickCount64() >= ullDeadline) return {false, static_cast<int>(ERROR_SERVICE_REQUEST_TIMEOUT)};
    Sleep(kPollMs);
  }
}

class WinServiceControl final : public ServiceControl {
 public:
  bool Exists(const std::wstring& strService) override {
    ScHandle service(OpenNamedService(strService, SERVICE_QUERY_STATUS));
    return static_cast<bool>(service);
  }

  // One status query of the SCM answers at once; the limit does not apply.
  ServiceState Query(const std::wstring& strService, std::uint32_t /*dwLimitMs*/) override {
    ScHandle service(OpenNamedService(strService, SERVICE_QUERY_STATUS));
    DWORD dwState = 0;
    if (!service || !QueryState(service.Get(), dwState)) return ServiceState::Unknown;
    if (dwState == SERVICE_RUNNING) return ServiceState::Running;
    if (dwState == SERVICE_STOPPED) return ServiceState::Stopped;
    return ServiceState::Unknown;  // on its way up or down, or paused
  }

  // Starting a running service succeeds, as an LSB "start" does.
  ServiceResult Start(const std::wstring& strService) override {
    ScHandle service(OpenNamedService(strService, SERVICE_START | SERVICE_QUERY_STATUS));
    if (!service) return {false, static_cast<int>(GetLastError())};
    if (StartServiceW(service.Get(), 0, nullptr) == FALSE && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
      return {false, static_cast<int>(GetLastError())};
    }
    return WaitForState(service.Get(), SERVICE_RUNNING, RequestTimeoutMs());
  }

  // Stopping a stopped service succeeds, as an LSB "stop" does.
  ServiceResult Stop(const std::wstring& strService) override {
    ScHandle service(OpenNamedService(strService, SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service) return {false, static_cast<int>(GetLastError())};
    SERVICE_STATUS status{};
    if (ControlService(service.Get(), SERVICE_CONTROL_STOP, &status) == FALSE &&
        GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
      return {false, static_cast<int>(GetLastError())};
    }
    return WaitForState(service.Get(), SERVICE_STOPPED, RequestTimeoutMs());
  }
};

}  // namespace

ServiceControl& GetServiceControl() {
  // Never destroyed, so that it serves static objects that outlive it.
  static auto* pControl = KeptForProcess(new WinServiceControl());
  return *pControl;
}

}  // namespace tov::platform
