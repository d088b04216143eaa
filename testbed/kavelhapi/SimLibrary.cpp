/*
 * Keeps the single process-wide state behind the library's entry points and decides how a call may
 * proceed. A call starts in BeginForHandle or BeginForAdapter, which count it, match it to a fault
 * and return a SimCall with the topology snapshot it works on; loading another topology meanwhile
 * does not disturb it. View then shows an adapter as built from that snapshot and the state file,
 * and caches the result. m_cs covers topology, handles and counters, m_csState the cached views,
 * and m_cs is released before m_csState is taken.
 */
#include "testbed/kavelhapi/SimLibrary.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <type_traits>

namespace kavelsim {
namespace {

std::string EnvValue(const char* pszName) {
  const char* psz = std::getenv(pszName);
  return psz ? psz : "";
}

// The wrapper library keeps only the low 16 bits of a vendor handle.
constexpr HBA_HANDLE kMaxHandle = 0xFFFF;

}  // namespace

// The order sets the priority: a forced status wins over an unknown handle, so a fault can answer
// a call whose handle was never opened.
std::optional<HBA_STATUS> SimCall::EarlyStatus(bool bNeedAdapter) const {
  if (!spTopology) return HBA_STATUS_ERROR;
  if (forced) return forced;
  if (bNeedAdapter && !pAdapter) return HBA_STATUS_ERROR_INVALID_HANDLE;
  return std::nullopt;
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
void KeepForLateCallers(const void* pObject) { __lsan_ignore_object(pObject); }
#else
void KeepForLateCallers(const void*) {}
#endif

// The state lives on the heap behind a trivially destructible pointer, so
// that no destructor of this library tears it down on its own: a host may
// close its adapters from its static destructors at process exit, after this
// library's destructors ran. Guarded by g_csInstance.
CSimLibrary* g_pLibrary = nullptr;
std::mutex g_csInstance;
static_assert(std::is_trivially_destructible_v<std::mutex>, "g_csInstance must stay usable during exit");
// Set by the finaliser; a handle closed afterwards was closed too late.
bool g_bFinalised = false;

// When the library is unloaded (dlclose, or process exit) the state is freed
// unless a host still holds adapter handles it may close later; the state is
// then kept on purpose, which the leak checker is told.
__attribute__((destructor)) void ReleaseLibraryState() {
  // Held to the end of the function, so RecordEvent must not take g_csInstance itself.
  // OpenHandleCount takes m_cs inside it, which fixes the lock order: code holding m_cs must not
  // call Instance or IsFinalised.
  std::lock_guard<std::mutex> lock(g_csInstance);
  g_bFinalised = true;
  const size_t nOpen = g_pLibrary != nullptr ? g_pLibrary->OpenHandleCount() : 0;
  RecordEvent("fini open " + std::to_string(nOpen));
  if (g_pLibrary == nullptr) {
    return;
  }
  if (nOpen == 0) {
    delete g_pLibrary;
    g_pLibrary = nullptr;
  } else {
    KeepForLateCallers(g_pLibrary);
  }
}

}  // namespace

void RecordEvent(const std::string& strEvent) {
  const std::string strPath = EnvValue("KAVELHAPI_EVENTS");
  if (strPath.empty()) return;
  if (FILE* pFile = std::fopen(strPath.c_str(), "a")) {
    std::fprintf(pFile, "%s\n", strEvent.c_str());
    std::fclose(pFile);
  }
}

bool IsFinalised() {
  std::lock_guard<std::mutex> lock(g_csInstance);
  return g_bFinalised;
}

CSimLibrary& CSimLibrary::Instance() {
  std::lock_guard<std::mutex> lock(g_csInstance);
  if (g_pLibrary == nullptr) {
    g_pLibrary = new CSimLibrary;
  }
  return *g_pLibrary;
}

void CSimLibrary::LoadLocked() {
  // Set before the attempt, so a topology that fails to load is not tried again on each call, only
  // by Reload or ChangeTopology.
  m_bLoaded = true;
  m_handles.clear();
  const std::string strTopology = EnvValue("KAVELHAPI_TOPOLOGY");
  m_strStatePath = EnvValue("KAVELHAPI_STATE");
  m_bStateCheckOff = EnvValue("KAVELHAPI_STATE_CHECK") == "off";
  if (m_strStatePath.empty() && !strTopology.empty()) m_strStatePath = strTopology + ".state";
  try {
    m_spTopology = LoadTopology(strTopology);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavelhapi: %s\n", e.what());
    m_spTopology.reset();
  }
}

HBA_STATUS CSimLibrary::Reload() {
  std::lock_guard<std::mutex> lock(m_cs);
  LoadLocked();
  return m_spTopology ? HBA_STATUS_OK : HBA_STATUS_ERROR;
}

HBA_STATUS CSimLibrary::ChangeTopology() {
  std::lock_guard<std::mutex> lock(m_cs);
  if (!m_bLoaded) {
    // Nothing open yet: the first load does it all.
    LoadLocked();
    return m_spTopology ? HBA_STATUS_OK : HBA_STATUS_ERROR;
  }
  try {
    // A throw leaves m_spTopology untouched. Handles store an adapter's index, not a pointer,
    // which is why they survive the swap and why the adapter order must stay the same.
    m_spTopology = LoadTopology(EnvValue("KAVELHAPI_TOPOLOGY"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavelhapi: %s\n", e.what());
    return HBA_STATUS_ERROR;
  }
  return HBA_STATUS_OK;
}

std::shared_ptr<const SimTopology> CSimLibrary::Topology() {
  std::lock_guard<std::mutex> lock(m_cs);
  if (!m_bLoaded) LoadLocked();
  return m_spTopology;
}

// The caller passes lock already holding m_cs. It is released here before the latency sleep; on
// the early return for a missing topology it stays held until the caller's lock goes out of scope.
SimCall CSimLibrary::Begin(const char* pszFunction, std::optional<size_t> nAdapter, bool bByHandle,
                           std::unique_lock<std::mutex>& lock) {
  SimCall call;
  ++m_calls[pszFunction];
  if (!m_bLoaded) LoadLocked();
  call.spTopology = m_spTopology;
  if (!call.spTopology) return call;
  const SimFaultMap* pFaults = &call.spTopology->faults;
  if (nAdapter && *nAdapter < call.spTopology->adapters.size()) {
    call.pAdapter = &call.spTopology->adapters[*nAdapter];
    // An adapter's own fault for this function replaces the topology-wide one; the two are not
    // combined.
    if (call.pAdapter->faults.count(pszFunction)) pFaults = &call.pAdapter->faults;
  }
  auto it = pFaults->find(pszFunction);
  if (it != pFaults->end()) {
    call.pFault = &it->second;
    // Counting per adapter gives each one its own skip/count window, even for a topology-wide
    // fault. Calls without a known adapter share the key -1.
    const long nKey = call.pAdapter ? static_cast<long>(*nAdapter) : -1;
    const uint32_t n = m_faultCalls[{nKey, pszFunction}]++;
    const SimFault& f = it->second;
    // n is the number of earlier calls. With dwSkip 2 and count 3, the calls with n = 2, 3 and 4
    // are hit, and at n = 5 the test 5 - 2 < 3 fails. Without a count the fault never ends.
    // Testing n >= dwSkip first keeps the unsigned subtraction from wrapping.
    call.bFaultActive = n >= f.dwSkip && (!f.count || n - f.dwSkip < *f.count);
    if (call.bFaultActive) call.forced = f.status;
    if (call.bFaultActive && f.eReset != SimFault::Reset::None) {
      ResetLocked(f.eReset);
      // The call's own handle went with the others.
      if (bByHandle) call.pAdapter = nullptr;
    }
  }
  // Sleeping without m_cs lets other threads go on. pFault stays valid because call.spTopology
  // owns the map it points into.
  lock.unlock();
  if (call.pFault && call.pFault->dwLatencyMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(call.pFault->dwLatencyMs));
  }
  return call;
}

SimCall CSimLibrary::BeginForHandle(const char* pszFunction, HBA_HANDLE hAdapter) {
  std::unique_lock<std::mutex> lock(m_cs);
  auto it = m_handles.find(hAdapter);
  std::optional<size_t> nAdapter;
  if (it != m_handles.end()) nAdapter = it->second;
  return Begin(pszFunction, nAdapter, true, lock);
}

SimCall CSimLibrary::BeginForAdapter(const char* pszFunction, std::optional<size_t> nAdapter) {
  std::unique_lock<std::mutex> lock(m_cs);
  return Begin(pszFunction, nAdapter, false, lock);
}

HBA_HANDLE CSimLibrary::OpenHandle(size_t nAdapter) {
  std::lock_guard<std::mutex> lock(m_cs);
  // Numbers run from 1 to 0xFFFF and then start at 1 again, so a closed handle's number is not
  // reissued at once. emplace refuses a number still in use; after 65535 refusals all are taken.
  for (HBA_HANDLE n = 0; n < kMaxHandle; ++n) {
    const HBA_HANDLE h = m_hNext;
    m_hNext = m_hNext >= kMaxHandle ? 1 : m_hNext + 1;
    if (m_handles.emplace(h, nAdapter).second) return h;
  }
  return HBA_HANDLE_INVALID;
}

void CSimLibrary::CloseHandle(HBA_HANDLE hAdapter) {
  std::lock_guard<std::mutex> lock(m_cs);
  m_handles.erase(hAdapter);
}

void CSimLibrary::ResetLocked(SimFault::Reset eReset) {
  // Restarts numbering at the lowest open handle: with 3 and 4 open, the next two opens return 3
  // and 4 again, so stale handles look valid. Otherwise numbering simply continues.
  if (eReset == SimFault::Reset::SameNumbers && !m_handles.empty()) {
    m_hNext = m_handles.begin()->first;
  }
  m_handles.clear();
}

void CSimLibrary::CloseAllHandles() {
  std::lock_guard<std::mutex> lock(m_cs);
  m_handles.clear();
}

size_t CSimLibrary::OpenHandleCount() {
  std::lock_guard<std::mutex> lock(m_cs);
  return m_handles.size();
}

unsigned long long CSimLibrary::CallCount(const std::string& strFunction) {
  std::lock_guard<std::mutex> lock(m_cs);
  auto it = m_calls.find(strFunction);
  return it == m_calls.end() ? 0 : it->second;
}

void CSimLibrary::ResetCounters() {
  std::lock_guard<std::mutex> lock(m_cs);
  m_calls.clear();
  m_faultCalls.clear();
}

CVportStore CSimLibrary::Store() {
  std::lock_guard<std::mutex> lock(m_cs);
  if (!m_bLoaded) LoadLocked();
  return CVportStore(m_strStatePath);
}

}  // namespace kavelsim

namespace kavelsim {

std::shared_ptr<const SimView> CSimLibrary::View(const std::shared_ptr<const SimTopology>& spTopology,
                                                 size_t nAdapter) {
  // Store takes m_cs, so it must run before m_csState is locked.
  const CVportStore store = Store();
  std::lock_guard<std::mutex> lock(m_csState);
  RefreshStateLocked(spTopology, store);
  // A reference to the cache slot, so the view built below is kept for later calls. If building
  // throws, the slot stays null and the next call tries again.
  std::shared_ptr<const SimView>& spView = m_state.views.at(nAdapter);
  if (!spView) spView = std::make_shared<const SimView>(BuildView(spTopology->adapters[nAdapter], m_state.state));
  return spView;
}

void CSimLibrary::StateWritten() {
  std::lock_guard<std::mutex> lock(m_csState);
  // Forces a full read even when the stamp is unchanged or the state check is off.
  m_state.bValid = false;
}

// The stamp is taken before the file is read: a change in between shows as
// a different stamp next time, never as a stale view.
void CSimLibrary::RefreshStateLocked(const std::shared_ptr<const SimTopology>& spTopology, const CVportStore& store) {
  const bool bSameSource = m_state.bValid && m_state.spTopology == spTopology && m_state.strPath == store.Path();
  if (bSameSource && m_bStateCheckOff) return;
  const testbed::FileStamp stamp = testbed::StampFile(store.Path());
  const timespec tStamped = testbed::FileClockNow();
  // An equal stamp is trusted only if it counts as settled for the time it was taken; otherwise
  // the text itself is compared.
  if (bSameSource && stamp == m_state.stamp && testbed::StampIsSettled(stamp, m_state.tStamped)) return;
  std::string strText = store.ReadText();
  // Same text under a new stamp: only the stamp is renewed, and the built views stay.
  if (bSameSource && strText == m_state.strText) {
    m_state.stamp = stamp;
    m_state.tStamped = tStamped;
    return;
  }
  // Parsed before m_state is touched, so a throw leaves the previous cache whole.
  VportState state = store.Parse(strText);
  m_state.bValid = true;
  m_state.spTopology = spTopology;
  m_state.strPath = store.Path();
  m_state.stamp = stamp;
  m_state.tStamped = tStamped;
  m_state.strText = std::move(strText);
  m_state.state = std::move(state);
  m_state.views.assign(spTopology->adapters.size(), nullptr);
}

}  // namespace kavelsim
