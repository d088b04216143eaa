// CHelper: starting, stopping and querying the services the agent depends on.
#include "Common/Src/Helper.h"
#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "platform/Clock.h"
#include "platform/ServiceControl.h"

namespace {

using tov::platform::GetServiceControl;
using tov::platform::ServiceState;

constexpr std::uint32_t kPollIntervalMs = 500;
constexpr int kMaxPolls = 51;

// Service name of a selector; null for a selector outside the table, or one
// beyond dwLast.
const wchar_t* ServiceName(DWORD dwService, DWORD dwLast) {
  static constexpr const wchar_t* kNames[] = {L"KavelDCB", L"KavelFCoEDCB", L"MSiSCSI"};
  if (dwService > dwLast || dwService >= sizeof(kNames) / sizeof(kNames[0])) return nullptr;
  return kNames[dwService];
}

// Sleeps first, then looks: a state already reached still costs one
// interval. Blocks for at most kMaxPolls intervals.
template <typename Reached>
bool Poll(Reached fnReached) {
  for (int i = 0; i < kMaxPolls; ++i) {
    tov::platform::GetClock().SleepMs(kPollIntervalMs);
    if (fnReached()) return true;
  }
  return false;
}

}  // namespace

bool CHelper::IsServiceRunning(DWORD dwService) {
  const wchar_t* pszService = ServiceName(dwService, TOV_SERVICE_MS_ISCSI);
  return pszService != nullptr && GetServiceControl().Query(pszService) == ServiceState::Running;
}

bool CHelper::TovStartService(DWORD dwService) {
  bool bResult = false;
  CTovTraceScope trace(L"CHelper::TovStartService", &bResult);
  const wchar_t* pszService = ServiceName(dwService, TOV_SERVICE_KAVEL_FCOE_DCB);
  if (pszService == nullptr || !GetServiceControl().Exists(pszService)) return bResult;
  // Not examined: a service that already runs refuses a second start.
  GetServiceControl().Start(pszService);
  bResult = Poll([&] { return IsServiceRunning(dwService); });
  return bResult;
}

bool CHelper::TovStopService(DWORD dwService) {
  bool bResult = false;
  CTovTraceScope trace(L"CHelper::TovStopService", &bResult);
  const wchar_t* pszService = ServiceName(dwService, TOV_SERVICE_KAVEL_FCOE_DCB);
  if (pszService == nullptr) return bResult;
  tov::platform::ServiceControl& control = GetServiceControl();
  ServiceState eState = control.Query(pszService);
  if (eState == ServiceState::Unknown) return bResult;
  if (eState == ServiceState::Stopped) {
    bResult = true;
    return bResult;
  }
  // Init scripts have no stop-pending state: a running service is sent the
  // stop request at once.
  tov::platform::ServiceResult stop = control.Stop(pszService);
  if (!stop.bSucceeded) {
    g_TovDebug.Print(L"ControlService stop failed - %d", stop.nErrorCode);
    return bResult;
  }
  bResult = Poll([&] { return control.Query(pszService) == ServiceState::Stopped; });
  return bResult;
}
