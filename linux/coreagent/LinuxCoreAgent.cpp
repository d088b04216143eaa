// libCoreAgnt.so of the Linux edition: adapters from sysfs (NetAdapters),
// the cross-agent lock and the apply marker on flock'ed files of a run
// folder (CrossAgentLock). docs/linux-edition.md describes the rules.
//
// Settings (read through platform/Environment.h at each call, so a raised
// process never takes them from its caller):
//   KAVEL_COREAGENT_RUN_DIR           the run folder (/run/kavel-coreagent)
//   KAVEL_COREAGENT_LOCK_TIMEOUT_MS   longest StartLock wait (10000)
//   KAVEL_COREAGENT_APPLY_TIMEOUT_MS  longest WaitForApplyDone (300000)
//   SYSFS_PATH                        the sysfs tree the adapters are read from (/sys)
#include <syslog.h>

#include <mutex>
#include <string>

#include "FcoeAgent/TovCoreAgentPvt.h"
#include "linux/coreagent/CoreAgentText.h"
#include "linux/coreagent/CrossAgentLock.h"
#include "linux/coreagent/NetAdapters.h"

namespace {

using kavel::coreagent::CrossAgentLock;
using kavel::coreagent::LockFailure;
using kavel::coreagent::Narrow;
using kavel::coreagent::NetAdapters;
using kavel::coreagent::Wide;

constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorNotOwner = 288;
constexpr std::uint32_t kErrorTimeout = 1460;
constexpr long kDefaultApplyTimeoutMs = 300000;
constexpr long kDefaultLockTimeoutMs = 10000;

std::uint32_t ErrorOf(LockFailure eFailure) {
  return eFailure == LockFailure::TimedOut ? kErrorTimeout : kErrorAccessDenied;
}

void Log(const std::string& strWhat) { syslog(LOG_WARNING, "kavel core agent: %s", strWhat.c_str()); }

class LinuxCoreAgent final : public CTovCoreAgentPvt {
 public:
  // A lock still held when the library is unloaded goes with it.
  ~LinuxCoreAgent() override { CrossAgentLock::Release(m_nLockFd); }

  TOV_RESULT WaitForApplyDone(TOV_LOCK_INFO* /*pLockInfo*/) override {
    std::string strWhy;
    const long nTimeoutMs = CrossAgentLock::SettingMs("KAVEL_COREAGENT_APPLY_TIMEOUT_MS", kDefaultApplyTimeoutMs);
    const LockFailure eFailure = CrossAgentLock::WaitForNoApply(nTimeoutMs, strWhy);
    if (eFailure == LockFailure::None) return {0, 0};
    Log(strWhy);
    return {ErrorOf(eFailure), 0};
  }

  TOV_RESULT EnumerateAdapters(std::vector<CTovString>* pvecAdapters, TOV_LOCK_INFO* /*pLockInfo*/) override {
    if (pvecAdapters == nullptr) return {kErrorInvalidParameter, 0};
    auto names = NetAdapters::List();
    if (!names) return {kErrorFileNotFound, 0};
    for (const auto& strName : *names) pvecAdapters->push_back(Wide(strName));
    return {0, 0};
  }

  TOV_RESULT GetAdapterInfo(const CTovString& strAdapter, TOV_ADAPTER_INFO* pInfo, bool /*bRefresh*/) override {
    if (pInfo == nullptr) return {kErrorInvalidParameter, 0};
    auto record = NetAdapters::Read(Narrow(strAdapter));
    if (!record) return {kErrorFileNotFound, 0};
    pInfo->strDisplayName = Wide(record->strDisplayName);
    pInfo->strDescription = Wide(record->strDescription);
    pInfo->strManufacturer = Wide(record->strManufacturer);
    pInfo->strMacAddress = Wide(record->strMacAddress);
    pInfo->strDriverVersion = Wide(record->strDriverVersion);
    pInfo->strDeviceId = Wide(record->strDeviceId);
    pInfo->vecCapabilities.RemoveAll();
    pInfo->strPciLocation = Wide(record->strPciLocation);
    pInfo->strAdapterInstance = Wide(record->strAdapterInstance);
    pInfo->strServiceName = Wide(record->strServiceName);
    pInfo->strFirmwareVersion = CTovString();
    pInfo->strStatus = Wide(record->strStatus);
    return {0, 0};
  }

  TOV_RESULT StartLock(TOV_LOCK_INFO* pLockInfo, bool* pbLocked) override {
    if (pLockInfo == nullptr || pbLocked == nullptr) return {kErrorInvalidParameter, 0};
    std::string strWhy;
    const long nTimeoutMs = CrossAgentLock::SettingMs("KAVEL_COREAGENT_LOCK_TIMEOUT_MS", kDefaultLockTimeoutMs);
    // Each request opens a descriptor of its own, so a second request of
    // this process waits for the first one as another process would.
    LockFailure eFailure = LockFailure::None;
    const int nFd = CrossAgentLock::Acquire("lock", nTimeoutMs, eFailure, strWhy);
    if (nFd < 0) {
      Log(strWhy);
      return {ErrorOf(eFailure), 0};
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLockFd = nFd;  // only one holder can exist, so nothing is held here
    m_dwOwner = pLockInfo->dwOwner;
    *pbLocked = true;
    return {0, 0};
  }

  TOV_RESULT DoneLock(TOV_LOCK_INFO* pLockInfo) override {
    if (pLockInfo == nullptr) return {kErrorInvalidParameter, 0};
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the owner that took the lock gives it back.
    if (m_nLockFd < 0 || pLockInfo->dwOwner != m_dwOwner) return {kErrorNotOwner, 0};
    CrossAgentLock::Release(m_nLockFd);
    m_nLockFd = -1;
    return {0, 0};
  }

  bool IsFcoeAdapter(CTovString* pstrAdapter) override {
    return pstrAdapter != nullptr && NetAdapters::IsFcoe(Narrow(*pstrAdapter));
  }

 private:
  std::mutex m_mutex;           // guards m_nLockFd and m_dwOwner
  int m_nLockFd = -1;           // the held cross-agent lock, -1 when not held
  std::uint32_t m_dwOwner = 0;  // dwOwner of the request that holds it
};

LinuxCoreAgent g_CoreAgent;

}  // namespace

extern "C" __attribute__((visibility("default"))) CTovCoreAgentPvt* GetCoreAgentPvt() { return &g_CoreAgent; }
