#include "agent/FcoeAgentWin.h"

#include "Common/Src/Helper.h"
#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "hbaapi/HBAAPIInt.h"

namespace {

constexpr const wchar_t* kAgentsKey = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\";
constexpr const wchar_t* kAgentName = L"FcoeAgnt";

}  // namespace

CTovFcoeAgentWin::CTovFcoeAgentWin() {
  CTovTraceScope trace(L"CTovFcoeAgentWin::CTovFcoeAgentWin");
  CTovString strKeyPath = CTovString(kAgentsKey) + CTovString(kAgentName);
  // Tracing stays off when this fails; the agent works the same.
  g_TovDebug.Configure(L"FCOEAGENT", L"FcoeAgnt.txt", 1, 0, 0, strKeyPath);
}

CTovFcoeAgentWin::~CTovFcoeAgentWin() {
  CTovTraceScope trace(L"CTovFcoeAgentWin::~CTovFcoeAgentWin");
  std::lock_guard<std::recursive_mutex> lock(m_csAgent);
  ReleaseCoreAgent();
  ReleaseHBAs();
  if (m_bInitialized) {
    m_pHBAAPI->DeInitHBAAPIMod();
  }
  m_bInitialized = 0;
  // No HBA object is left to use a binding.
  m_pHBAAPI = nullptr;
  m_vecHBAAPI.clear();
}

bool CTovFcoeAgentWin::Initialize() {
  std::lock_guard<std::recursive_mutex> lock(m_csAgent);
  bool bResult = true;
  CTovTraceScope trace(L"CTovFcoeAgentWin::Initialize", &bResult);
  if (m_bInitialized) {
    g_TovDebug.Print(L"CTovFcoeAgentWin::Initialize() - Already initialized");
    return bResult;
  }
  if (!IsLoadedFromRegisteredPath()) {
    bResult = false;  // not marked initialised: the next call looks again
    return bResult;
  }
  bResult = BindDependencies();
  // Initialised even when a dependency is missing, so that the next call
  // hands out the agent.
  m_bInitialized = 1;
  return bResult;
}

bool CTovFcoeAgentWin::IsLoadedFromRegisteredPath() {
  // The registered "InstalledDir" is the full path of this library; the
  // agent only serves a host that loaded it from there. The check neither
  // loads the library nor keeps a reference on it.
  CTovString strInstalledPath;
  if (!CHelper().GetAgentInstalledDir(kAgentName, strInstalledPath)) {
    g_TovDebug.Print(L"CTovFcoeAgentWin::Initialize() - no InstalledDir registered for %s", kAgentName);
    return false;
  }
  if (!tov::platform::GetDynamicLibrary().IsLoaded(strInstalledPath.Str())) {
    g_TovDebug.Print(L"CTovFcoeAgentWin::Initialize() - not loaded from the registered path %s",
                     static_cast<const wchar_t*>(strInstalledPath));
    return false;
  }
  return true;
}

// Caller holds m_csAgent. Each run makes a new vendor binding; an earlier
// one stays alive for the HBA objects that may still use it.
bool CTovFcoeAgentWin::BindDependencies() {
  m_vecHBAAPI.push_back(std::make_unique<CHBAAPIInt>());
  m_pHBAAPI = m_vecHBAAPI.back().get();
  // A vendor library that cannot be bound now is bound again by each HBA
  // object when it opens its adapter, so this result does not count.
  m_pHBAAPI->InitHBAAPIMod();
  GetCoreAgntPvt();
  return m_pCoreAgentPvt != nullptr;
}

void CTovFcoeAgentWin::ReleaseHBAs() { m_mapHBA.clear(); }

bool CTovFcoeAgentWin::Uninstall(TOV_LOCK_INFO* /*pLockInfo*/) {
  CTovTraceScope trace(L"CTovFcoeAgentWin::Uninstall");
  std::lock_guard<std::recursive_mutex> lock(m_csAgent);
  ReleaseHBAs();
  // The binding object stays: only the library it holds is released.
  if (m_bInitialized) {
    m_pHBAAPI->DeInitHBAAPIMod();
  }
  m_bInitialized = 0;
  return true;
}
