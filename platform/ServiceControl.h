// Starting, stopping and querying system services.
#pragma once

#include <cstdint>
#include <string>

namespace tov::platform {

enum class ServiceState {
  Running,
  Stopped,
  Unknown,  // the service could not tell (failed, hung or gave another answer)
};

// How one control request ended.
struct ServiceResult {
  bool bSucceeded = false;  // the request ran to its end and reported success
  // Why it did not: the request's exit status (128 + signal number when it
  // was killed), or an errno value when it could not be run or did not end
  // in time (ETIMEDOUT); 0 on success.
  int nErrorCode = 0;
};

// Services are named as on Windows ("KavelDCB"); the implementation maps a
// name onto its own mechanism. Every request is bounded in time: one that
// does not finish is abandoned and reported as failed. Thread-safe.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;

  // Whether a service of that name is installed (can be controlled).
  virtual bool Exists(const std::wstring& strService) = 0;
  // A status run still going after dwLimitMs (or the implementation's own
  // limit of one request, if that is shorter) is abandoned: Unknown.
  virtual ServiceState Query(const std::wstring& strService, std::uint32_t dwLimitMs) = 0;
  virtual ServiceResult Start(const std::wstring& strService) = 0;
  virtual ServiceResult Stop(const std::wstring& strService) = 0;
};

// The system's service manager.
ServiceControl& GetServiceControl();

}  // namespace tov::platform
