#include "Common/Src/TovNetAgentPvt.h"

#include <algorithm>

#include "Common/Src/Helper.h"
#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovRegKey.h"
#include "FcoeAgent/TovTraceScope.h"
#include "platform/NamedMutex.h"

namespace {

// Error lines of this module name its source file and the line of the
// statement in the maker's shared source, which other agents' traces use too.
constexpr const wchar_t* kSourceFile = L"..\\Common\\Src\\TovNetAgentPvt";
constexpr int kLineLoadFailed = 116;
constexpr int kLineUnloadFailed = 190;
constexpr int kLineWaitThrew = 264;
constexpr int kLineStartLockThrew = 349;
constexpr int kLineDoneLockThrew = 377;
constexpr int kLineBindThrew = 395;

constexpr const wchar_t* kDcbKey = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2\\DCB\\";
constexpr const wchar_t* kDcbChangeValue = L"DcbAdvancedSettingChange";
// Taken by the agents of every process around a DCB restart.
constexpr const wchar_t* kDcbRestartMutex = L"Global\\KavelDcbRestart";
// Longer than one whole restart with the default limits: a stop and a
// start, each one script run of up to 20 s and a wait of up to 25.5 s.
constexpr std::uint32_t kDcbRestartWaitMs = 120000;
constexpr const wchar_t* kCoreAgentRole = L"CoreAgnt";
constexpr const char* kCoreAgentExport = "GetCoreAgentPvt";

constexpr std::uint32_t kNotDone = 0xFFFFFFFFu;

// The starting value of a result, so a path that never reaches the real operation reports a
// nonzero code instead of success.
TOV_RESULT NotDone() { return TOV_RESULT{kNotDone, kNotDone}; }

bool DcbRestartRequested(CTovRegKey& key) {
  CTovString strChange;
  return key.GetValue(kDcbChangeValue, strChange) && strChange == L"1";
}

// Whether the restart may go on under this wait's outcome. A restart that
// another process keeps running past the wait is left to the next apply (the
// flag stays set unless that process clears it); without the mutex the
// restart is made unguarded, as it would be on a single agent.
bool MayRestartAfter(tov::platform::MutexWait eWait) {
  switch (eWait) {
    case tov::platform::MutexWait::Acquired:
    case tov::platform::MutexWait::Abandoned:
      return true;
    case tov::platform::MutexWait::TimedOut:
      g_TovDebug.Print(
          L"CTovNetAgentPvt::ApplyDone_UnloadDevice() - another process is still restarting the DCB "
          L"service - restart left to the next apply");
      return false;
    case tov::platform::MutexWait::Failed:
      break;
  }
  g_TovDebug.Print(
      L"CTovNetAgentPvt::ApplyDone_UnloadDevice() - the DCB restart mutex is not available - "
      L"restarting without it");
  return true;
}

}  // namespace

CTovNetAgentPvt::CTovNetAgentPvt() = default;

CTovNetAgentPvt::~CTovNetAgentPvt() {
  CTovTraceScope trace(L"CTovNetAgentPvt::~CTovNetAgentPvt");
  ReleaseCoreAgent();
}

void CTovNetAgentPvt::ReleaseCoreAgent() {
  std::unique_lock lock(m_csCoreAgent);
  ReleaseCoreAgentLocked();
}

// Forgets the library without freeing it. The handle is null afterwards, so a later
// ReleaseCoreAgent or the destructor skips Free.
void CTovNetAgentPvt::DetachCoreAgent() {
  std::unique_lock lock(m_csCoreAgent);
  m_pCoreAgentPvt = nullptr;
  m_hCoreAgent = nullptr;
}

// Caller holds m_csCoreAgent. The interface pointer came from the library's export, so it is
// cleared before the library is freed; a null handle makes a repeated call harmless.
void CTovNetAgentPvt::ReleaseCoreAgentLocked() {
  m_pCoreAgentPvt = nullptr;
  if (m_hCoreAgent != nullptr) {
    tov::platform::GetDynamicLibrary().Free(m_hCoreAgent);
    m_hCoreAgent = nullptr;
  }
}

// Rebinds from scratch on each call. If the load fails, handle and interface are both null; if the
// export is absent or throws, the library stays loaded with a null interface until the next bind
// or release frees it.
void CTovNetAgentPvt::GetCoreAgntPvt() {
  CTovTraceScope trace(L"CTovNetAgentPvt::GetCoreAgntPvt");
  std::unique_lock lock(m_csCoreAgent);
  ReleaseCoreAgentLocked();
  CHelper helper;
  m_hCoreAgent = helper.QoraLoadLibrary(kCoreAgentRole);
  if (m_hCoreAgent == nullptr) {
    g_TovDebug.Print(L"CTovNetAgentPvt::GetCoreAgntPvt() - unable to load the core agent - %s",
                     tov::platform::GetDynamicLibrary().LastError().c_str());
    return;
  }
  auto pfnGetCoreAgentPvt =
      reinterpret_cast<PFN_GetCoreAgentPvt>(tov::platform::GetDynamicLibrary().Symbol(m_hCoreAgent, kCoreAgentExport));
  if (pfnGetCoreAgentPvt == nullptr) {
    g_TovDebug.Print(L"CTovNetAgentPvt::GetCoreAgntPvt() - the core agent has no GetCoreAgentPvt");
    return;
  }
  // The export is the core agent's code like any other operation, so what
  // it throws is caught here and never reaches the agent's host.
  try {
    m_pCoreAgentPvt = pfnGetCoreAgentPvt();
  } catch (...) {
    g_TovDebug.Error(kSourceFile, kLineBindThrew, L"CTovNetAgentPvt::GetCoreAgntPvt() - Exception caught");
  }
}

void CTovNetAgentPvt::WaitForApplyDone(TOV_LOCK_INFO* pLockInfo) {
  CTovTraceScope trace(L"CTovNetAgentPvt::WaitForApplyDone");
  try {
    if (!WithCoreAgent([&](CTovCoreAgentPvt& coreAgent) { coreAgent.WaitForApplyDone(pLockInfo); })) {
      g_TovDebug.Print(L"CTovNetAgentPvt::WaitForApplyDone() - no core agent interface");
    }
  } catch (...) {
    g_TovDebug.Error(kSourceFile, kLineWaitThrew, L"CTovNetAgentPvt::WaitForApplyDone() - Exception caught");
  }
}

// Without an interface the result stays NotDone and nothing here writes *pbLocked, so the caller
// must give it a value beforehand.
TOV_RESULT CTovNetAgentPvt::StartLock(TOV_LOCK_INFO* pLockInfo, bool* pbLocked) {
  CTovTraceScope trace(L"CTovNetAgentPvt::StartLock");
  TOV_RESULT result = NotDone();
  try {
    if (!WithCoreAgent([&](CTovCoreAgentPvt& coreAgent) { result = coreAgent.StartLock(pLockInfo, pbLocked); })) {
      g_TovDebug.Print(L"CTovNetAgentPvt::StartLock() - no core agent interface");
    }
  } catch (...) {
    // Covers a throw that comes after the lambda has already stored a result.
    result = NotDone();
    g_TovDebug.Error(kSourceFile, kLineStartLockThrew, L"CTovNetAgentPvt::StartLock() - Exception caught");
  }
  return result;
}

TOV_RESULT CTovNetAgentPvt::DoneLock(TOV_LOCK_INFO* pLockInfo) {
  CTovTraceScope trace(L"CTovNetAgentPvt::DoneLock");
  TOV_RESULT result = NotDone();
  try {
    if (!WithCoreAgent([&](CTovCoreAgentPvt& coreAgent) { result = coreAgent.DoneLock(pLockInfo); })) {
      g_TovDebug.Print(L"CTovNetAgentPvt::DoneLock() - no core agent interface");
    }
  } catch (...) {
    result = NotDone();
    g_TovDebug.Error(kSourceFile, kLineDoneLockThrew, L"CTovNetAgentPvt::DoneLock() - Exception caught");
  }
  return result;
}

void CTovNetAgentPvt::AddForReload(const CTovString& strMiniportInst) {
  CTovTraceScope trace(L"CTovNetAgentPvt::AddForReload");
  g_TovDebug.Print(L"Adding strMiniportInst=%s", static_cast<const wchar_t*>(strMiniportInst));
  // ApplyDone_UnloadDevice calls this while it holds m_csPvt, so the mutex has to be recursive.
  std::lock_guard<std::recursive_mutex> lock(m_csPvt);
  if (strMiniportInst.IsEmpty()) {
    return;
  }
  // An entry is queued once, however often it is added, so one pass does not load the same
  // miniport twice.
  if (std::find(m_vecReload.begin(), m_vecReload.end(), strMiniportInst) == m_vecReload.end()) {
    m_vecReload.push_back(strMiniportInst);
  }
}

// Caller holds m_csPvt. The DCB service reads its advanced settings only
// when it starts, so a change flagged by the configuration interface needs
// a restart; the flag is cleared once the restart was made. The agents of
// every process see the same flag: the first to take the restart mutex
// restarts the service and clears the flag, and the others, reading the
// flag again under the mutex, find nothing left to do instead of restarting
// the service a second time over the first.
void CTovNetAgentPvt::RestartDcbIfRequested() {
  CTovRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, kDcbKey, true) || !DcbRestartRequested(key)) {
    return;
  }
  tov::platform::NamedMutexLock restart(kDcbRestartMutex, kDcbRestartWaitMs);
  if (!MayRestartAfter(restart.Result()) || !DcbRestartRequested(key)) {
    return;
  }
  CHelper helper;
  helper.TovStopService(TOV_SERVICE_KAVEL_DCB);
  helper.TovStartService(TOV_SERVICE_KAVEL_DCB);
  if (!key.SetValue(kDcbChangeValue, CTovString(L"0"), false)) {
    g_TovDebug.Print(L"CTovNetAgentPvt::ApplyDone_UnloadDevice() - unable to clear DcbAdvancedSettingChange - %d",
                     static_cast<int>(key.LastResult()));
  }
}

// With A and B in m_vecUnload and an empty m_vecReload, A is unloaded, queued for reload and
// erased, then B, leaving m_vecReload as A, B. A failed unload is traced and its entry still moves
// on, so the loop goes forward and the final ulErrCode is 0 regardless. *pbReboot is set to true
// or left alone, so the caller initialises it.
TOV_RESULT CTovNetAgentPvt::ApplyDone_UnloadDevice(bool* pbReboot) {
  std::lock_guard<std::recursive_mutex> lock(m_csPvt);
  TOV_RESULT result = NotDone();
  CTovTraceScope trace(L"CTovNetAgentPvt::ApplyDone_UnloadDevice", &result);
  bool bReboot = false;
  // Comes before the list is looked at, so a requested restart happens even with no miniport to
  // unload.
  RestartDcbIfRequested();
  if (m_vecUnload.empty()) {
    g_TovDebug.Print(L"ApplyDone_UnLoadDevice() - No miniports to load");
  } else {
    g_TovDebug.Print(L"ApplyDone_UnLoadDevice() - Need to unload (%d) Miniports.",
                     static_cast<int>(m_vecUnload.size()));
    while (!m_vecUnload.empty()) {
      // A copy: the slot may be overridden and must not see the list change.
      CTovString strEntry = m_vecUnload.front();
      if (UnloadMiniport(&strEntry, &bReboot).ulErrCode != 0) {
        g_TovDebug.Error(kSourceFile, kLineUnloadFailed,
                         L"ApplyDone_UnloadDevice - UnloadMiniport() failed - device -> %s",
                         static_cast<const wchar_t*>(strEntry));
      }
      if (bReboot && pbReboot != nullptr) {
        *pbReboot = true;
      }
      // UnloadMiniport gets the address of strEntry, so an override that rewrites the string also
      // changes what is queued here.
      AddForReload(strEntry);
      m_vecUnload.erase(m_vecUnload.begin());
    }
  }
  result.ulErrCode = 0;
  return result;
}

TOV_RESULT CTovNetAgentPvt::ApplyDone_LoadDevice(bool* pbReboot) {
  std::lock_guard<std::recursive_mutex> lock(m_csPvt);
  TOV_RESULT result = NotDone();
  CTovTraceScope trace(L"CTovNetAgentPvt::ApplyDone_LoadDevice", &result);
  bool bReboot = false;
  if (m_vecReload.empty()) {
    g_TovDebug.Print(L"ApplyDone_LoadDevice() - No miniports to load");
  } else {
    g_TovDebug.Print(L"ApplyDone_LoadDevice() - Need to load (%d) Miniports.", static_cast<int>(m_vecReload.size()));
    while (!m_vecReload.empty()) {
      CTovString strEntry = m_vecReload.front();
      if (LoadMiniport(&strEntry, &bReboot).ulErrCode != 0) {
        g_TovDebug.Error(kSourceFile, kLineLoadFailed, L"ApplyDone_LoadDevice - LoadMiniport() failed - device -> %s",
                         static_cast<const wchar_t*>(strEntry));
      }
      if (bReboot && pbReboot != nullptr) {
        *pbReboot = true;
      }
      // The entry goes whether or not the load succeeded, so a later call does not try a failed
      // miniport again unless it is added anew.
      m_vecReload.erase(m_vecReload.begin());
    }
  }
  result.ulErrCode = 0;
  return result;
}

// The defaults of this slot and LoadMiniport do no work and report NotDone, so without an override
// each listed entry is traced as failed.
TOV_RESULT CTovNetAgentPvt::UnloadMiniport(CTovString* /*pstrMiniportInst*/, bool* /*pbReboot*/) { return NotDone(); }

TOV_RESULT CTovNetAgentPvt::LoadMiniport(CTovString* /*pstrMiniportInst*/, bool* /*pbReboot*/) { return NotDone(); }

void CTovNetAgentPvt::PvtOperation5(void* /*pParam*/) {}

// Unlike the load and unload defaults, this one and PvtOperation7 put 0 in the first field and
// kNotDone only in the second.
TOV_RESULT CTovNetAgentPvt::PvtOperation6(DWORD /*dwParam*/, void* /*pParam*/) { return TOV_RESULT{0, kNotDone}; }

TOV_RESULT CTovNetAgentPvt::PvtOperation7(void* /*pParam1*/, void* /*pParam2*/) { return TOV_RESULT{0, kNotDone}; }
