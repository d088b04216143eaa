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
  // Nothing is left to do when the library's exit handler ran TearDown.
  TearDown();
}

void CTovFcoeAgentWin::TearDown() {
  CTovTraceScope trace(L"CTovFcoeAgentWin::TearDown");
  std::lock_guard<std::recursive_mutex> lock(m_csAgent);
  DetachCoreAgent();
  ReleaseHBAs();
  UnbindAll();
  // Unlike after Uninstall, an operation that still comes in gets no binding
  // to load the vendor library again with.
  m_pHBAAPI = nullptr;
  m_spHBAAPI.reset();
  m_bInitialized = 0;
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
  m_spHBAAPI = std::make_shared<CHBAAPIInt>();
  m_pHBAAPI = m_spHBAAPI.get();
  m_vecHBAAPI.push_back(m_spHBAAPI);
  // A vendor library that cannot be bound now is bound again by each HBA
  // object when it opens its adapter, so this result does not count.
  m_pHBAAPI->InitHBAAPIMod();
  GetCoreAgntPvt();
  return m_pCoreAgentPvt != nullptr;
}

void CTovFcoeAgentWin::ReleaseHBAs() { m_mapHBA.clear(); }

void CTovFcoeAgentWin::UnbindAll() {
  std::vector<std::weak_ptr<CHBAAPIInt>> vecAlive;
  for (const std::weak_ptr<CHBAAPIInt>& wpBinding : m_vecHBAAPI) {
    if (std::shared_ptr<CHBAAPIInt> spBinding = wpBinding.lock()) {
      spBinding->DeInitHBAAPIMod();
      vecAlive.push_back(wpBinding);
    }
  }
  m_vecHBAAPI.swap(vecAlive);
}

// The core agent library goes too, although the next Initialize would free
// it anyway: it links this library, so while it is bound this library can
// never be unloaded.
bool CTovFcoeAgentWin::Uninstall(TOV_LOCK_INFO* /*pLockInfo*/) {
  CTovTraceScope trace(L"CTovFcoeAgentWin::Uninstall");
  std::lock_guard<std::recursive_mutex> lock(m_csAgent);
  ReleaseHBAs();
  // The binding objects stay: only the libraries they hold are released.
  UnbindAll();
  ReleaseCoreAgent();
  m_bInitialized = 0;
  return true;
}
