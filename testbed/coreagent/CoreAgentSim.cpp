// libCoreAgnt.so: the simulated core agent. Adapters and their records come
// from the topology file; the apply cycle and the cross-agent lock live in
// the state folder (CoreState.h), so that they work across processes.
//
// Settings (environment, read at each call):
//   KAVELHAPI_TOPOLOGY         the topology file
//   COREAGENT_STATE_DIR        the state folder (see CoreState.h)
//   COREAGENT_THROW            comma-separated operation names that throw
//                              std::runtime_error ("GetCoreAgentPvt" too)
//   COREAGENT_APPLY_TIMEOUT_MS longest WaitForApplyDone (default 300000)
//   COREAGENT_LOCK_TIMEOUT_MS  longest StartLock wait (default 10000)
//   COREAGENT_EVENTS           file that receives "load"/"unload" lines
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "FcoeAgent/TovCoreAgentPvt.h"
#include "linux/coreagent/CoreAgentText.h"
#include "testbed/coreagent/CoreState.h"
#include "testbed/coreagent/CoreTopology.h"

namespace {

using kavel::coreagent::Narrow;
using kavel::coreagent::Wide;

constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorNotOwner = 288;
constexpr std::uint32_t kErrorTimeout = 1460;
constexpr long kDefaultApplyTimeoutMs = 300000;
constexpr long kDefaultLockTimeoutMs = 10000;

void ThrowIfAsked(const char* pszOperation) {
  const char* pszList = std::getenv("COREAGENT_THROW");
  if (pszList == nullptr) return;
  std::stringstream list(pszList);
  std::string strName;
  while (std::getline(list, strName, ',')) {
    if (strName == pszOperation) {
      throw std::runtime_error(std::string("core agent: injected failure in ") + pszOperation);
    }
  }
}

CTovString Text(const nlohmann::json& jsCore, const char* pszKey) {
  auto it = jsCore.find(pszKey);
  return (it != jsCore.end() && it->is_string()) ? Wide(it->get<std::string>()) : CTovString();
}

void FillRecord(const nlohmann::json& jsCore, TOV_ADAPTER_INFO& info) {
  info.strDisplayName = Text(jsCore, "displayName");
  info.strDescription = Text(jsCore, "description");
  info.strManufacturer = Text(jsCore, "manufacturer");
  info.strMacAddress = Text(jsCore, "macAddress");
  info.strDriverVersion = Text(jsCore, "driverVersion");
  info.strDeviceId = Text(jsCore, "deviceId");
  info.strPciLocation = Text(jsCore, "pciLocation");
  info.strAdapterInstance = Text(jsCore, "adapterInstance");
  info.strServiceName = Text(jsCore, "serviceName");
  info.strFirmwareVersion = Text(jsCore, "firmwareVersion");
  info.strStatus = Text(jsCore, "status");
  info.vecCapabilities.RemoveAll();
  auto it = jsCore.find("capabilities");
  if (it == jsCore.end() || !it->is_array()) return;
  for (const auto& jsCap : *it) {
    if (!jsCap.is_object()) continue;
    auto* pCap = new TOV_ADAPTER_CAP{jsCap.value("id", std::uint64_t{0}), Text(jsCap, "name")};
    info.vecCapabilities.push_back(pCap);
  }
}

class CoreAgentSim final : public CTovCoreAgentPvt {
 public:
  // A lock still held when the library is unloaded goes with it.
  ~CoreAgentSim() override { coreagent::ReleaseLock(m_nLockFd); }

  TOV_RESULT WaitForApplyDone(TOV_LOCK_INFO* /*pLockInfo*/) override {
    ThrowIfAsked("WaitForApplyDone");
    long nTimeoutMs = coreagent::EnvMs("COREAGENT_APPLY_TIMEOUT_MS", kDefaultApplyTimeoutMs);
    return coreagent::WaitForNoApply(nTimeoutMs) ? TOV_RESULT{0, 0} : TOV_RESULT{kErrorTimeout, 0};
  }

  TOV_RESULT EnumerateAdapters(std::vector<CTovString>* pvecAdapters, TOV_LOCK_INFO* /*pLockInfo*/) override {
    ThrowIfAsked("EnumerateAdapters");
    if (pvecAdapters == nullptr) return {kErrorInvalidParameter, 0};
    auto spAdapters = coreagent::LoadAdapters();
    if (!spAdapters) return {kErrorFileNotFound, 0};
    for (const auto& adapter : spAdapters->vecAdapters) pvecAdapters->push_back(Wide(adapter.strName));
    return {0, 0};
  }

  TOV_RESULT GetAdapterInfo(const CTovString& strAdapter, TOV_ADAPTER_INFO* pInfo, bool /*bRefresh*/) override {
    ThrowIfAsked("GetAdapterInfo");
    if (pInfo == nullptr) return {kErrorInvalidParameter, 0};
    auto spAdapters = coreagent::LoadAdapters();
    const coreagent::CoreAdapter* pAdapter = spAdapters ? spAdapters->Find(Narrow(strAdapter)) : nullptr;
    if (pAdapter == nullptr) return {kErrorFileNotFound, 0};
    FillRecord(pAdapter->jsCore, *pInfo);
    return {0, 0};
  }

  TOV_RESULT StartLock(TOV_LOCK_INFO* /*pLockInfo*/, bool* pbLocked) override {
    ThrowIfAsked("StartLock");
    if (pbLocked == nullptr) return {kErrorInvalidParameter, 0};
    int nFd = coreagent::AcquireLock(coreagent::EnvMs("COREAGENT_LOCK_TIMEOUT_MS", kDefaultLockTimeoutMs));
    // The kernel refused the lock file itself (a caller without root): that
    // is no wait for another agent.
    if (nFd < 0) return {errno == EACCES || errno == EPERM ? kErrorAccessDenied : kErrorTimeout, 0};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLockFd = nFd;  // only one holder can exist, so nothing is held here
    *pbLocked = true;
    return {0, 0};
  }

  TOV_RESULT DoneLock(TOV_LOCK_INFO* /*pLockInfo*/) override {
    ThrowIfAsked("DoneLock");
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nLockFd < 0) return {kErrorNotOwner, 0};
    coreagent::ReleaseLock(m_nLockFd);
    m_nLockFd = -1;
    return {0, 0};
  }

  bool IsFcoeAdapter(CTovString* pstrAdapter) override {
    ThrowIfAsked("IsFcoeAdapter");
    if (pstrAdapter == nullptr) return false;
    auto spAdapters = coreagent::LoadAdapters();
    const coreagent::CoreAdapter* pAdapter = spAdapters ? spAdapters->Find(Narrow(*pstrAdapter)) : nullptr;
    return pAdapter != nullptr && pAdapter->bFcoe;
  }

 private:
  std::mutex m_mutex;  // guards m_nLockFd
  int m_nLockFd = -1;  // the held cross-agent lock, -1 when not held
};

CoreAgentSim g_CoreAgent;

__attribute__((constructor)) void OnLoad() { coreagent::LogEvent("load"); }
__attribute__((destructor)) void OnUnload() { coreagent::LogEvent("unload"); }

}  // namespace

extern "C" __attribute__((visibility("default"))) CTovCoreAgentPvt* GetCoreAgentPvt() {
  ThrowIfAsked("GetCoreAgentPvt");
  return &g_CoreAgent;
}
