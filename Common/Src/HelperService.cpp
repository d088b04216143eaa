// CHelper: starting, stopping and querying the services the agent depends on.
#include <algorithm>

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
constexpr std::uint32_t kWaitMs = kPollIntervalMs * kMaxPolls;

// Service name of a selector; null for a selector outside the table, or one
// beyond dwLast.
const wchar_t* ServiceName(DWORD dwService, DWORD dwLast) {
  static constexpr const wchar_t* kNames[] = {L"KavelDCB", L"KavelFCoEDCB", L"MSiSCSI"};
  if (dwService > dwLast || dwService >= sizeof(kNames) / sizeof(kNames[0])) return nullptr;
  return kNames[dwService];
}

// Sleeps first, then looks: a state already reached still costs one
// interval. The sleeps and the looks share one deadline of kWaitMs on the
// clock; fnReached is given the time left (at most CHelper::kStatusLimitMs)
// for its status run. Ends at the first look that sees the state, when no
// time is left, or after kMaxPolls looks.
template <typename Reached>
bool Poll(Reached fnReached) {
  tov::platform::Clock& clock = tov::platform::GetClock();
  const std::uint32_t dwStart = clock.TickCount();
  // Unsigned differences stay right across a wrap of the tick.
  auto fnLeft = [&]() -> std::uint32_t {
    const std::uint32_t dwElapsed = clock.TickCount() - dwStart;
    return dwElapsed < kWaitMs ? kWaitMs - dwElapsed : 0;
  };
  for (int i = 0; i < kMaxPolls; ++i) {
    std::uint32_t dwLeft = fnLeft();
    if (dwLeft == 0) return false;
    clock.SleepMs(std::min(kPollIntervalMs, dwLeft));
    dwLeft = fnLeft();
    if (dwLeft == 0) return false;
    if (fnReached(std::min(CHelper::kStatusLimitMs, dwLeft))) return true;
  }
  return false;
}

ServiceState StateOf(const wchar_t* pszService, std::uint32_t dwLimitMs) {
  return GetServiceControl().Query(pszService, dwLimitMs);
}

}  // namespace

bool CHelper::IsServiceRunning(DWORD dwService) {
  const wchar_t* pszService = ServiceName(dwService, TOV_SERVICE_MS_ISCSI);
  return pszService != nullptr && StateOf(pszService, kStatusLimitMs) == ServiceState::Running;
}

bool CHelper::TovStartService(DWORD dwService) {
  bool bResult = false;
  CTovTraceScope trace(L"CHelper::TovStartService", &bResult);
  const wchar_t* pszService = ServiceName(dwService, TOV_SERVICE_KAVEL_FCOE_DCB);
  if (pszService == nullptr || !GetServiceControl().Exists(pszService)) return bResult;
  // Not examined: a service that already runs refuses a second start.
  GetServiceControl().Start(pszService);
  bResult = Poll([&](std::uint32_t dwLimitMs) { return StateOf(pszService, dwLimitMs) == ServiceState::Running; });
  return bResult;
}

bool CHelper::TovStopService(DWORD dwService) {
  bool bResult = false;
  CTovTraceScope trace(L"CHelper::TovStopService", &bResult);
  const wchar_t* pszService = ServiceName(dwService, TOV_SERVICE_KAVEL_FCOE_DCB);
  if (pszService == nullptr) return bResult;
  ServiceState eState = StateOf(pszService, kStatusLimitMs);
  if (eState == ServiceState::Unknown) return bResult;
  if (eState == ServiceState::Stopped) {
    bResult = true;
    return bResult;
  }
  // Init scripts have no stop-pending state: a running service is sent the
  // stop request at once.
  tov::platform::ServiceResult stop = GetServiceControl().Stop(pszService);
  if (!stop.bSucceeded) {
    g_TovDebug.Print(L"ControlService stop failed - %d", stop.nErrorCode);
    return bResult;
  }
  bResult = Poll([&](std::uint32_t dwLimitMs) { return StateOf(pszService, dwLimitMs) == ServiceState::Stopped; });
  return bResult;
}
