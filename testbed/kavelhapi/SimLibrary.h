// Process-wide state of the simulated vendor library: the topology snapshot,
// open adapter handles, call counters and how far each fault has run.
// Thread-safe: every member takes m_cs; the topology snapshot handed out is
// immutable and stays valid while the caller holds it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testbed/common/FileStamp.h"
#include "testbed/kavelhapi/SimTopology.h"
#include "testbed/kavelhapi/SimView.h"
#include "testbed/kavelhapi/VportStore.h"

namespace kavelsim {

// What one call of an exported function may do, decided when it starts.
struct SimCall {
  std::shared_ptr<const SimTopology> spTopology;  // null: the topology failed to load
  const SimAdapter* pAdapter = nullptr;           // null: no such handle / adapter
  const SimFault* pFault = nullptr;               // the fault of this function, if any
  bool bFaultActive = false;                      // the fault applies to this call
  std::optional<HBA_STATUS> forced;               // its status, when it forces one
  mutable std::shared_ptr<const SimView> spView;  // the adapter's view, once asked for

  const SimFault* ActiveFault() const { return bFaultActive ? pFault : nullptr; }

  // The status to return before doing any work, if the call must not go on:
  // a forced status, a failed topology, or (bNeedAdapter) an unknown adapter.
  std::optional<HBA_STATUS> EarlyStatus(bool bNeedAdapter = true) const;
};

// Appends one line to the file KAVELHAPI_EVENTS names, if any. The library
// writes "fini open N" when its finaliser runs (N adapter handles still
// open) and "close after fini" for a handle closed after that, so that a
// test sees whether its host tore down in the right order.
void RecordEvent(const std::string& strEvent);
// The finaliser has run.
bool IsFinalised();

class CSimLibrary final {
 public:
  static CSimLibrary& Instance();

  // Reads the topology named by KAVELHAPI_TOPOLOGY again and closes every
  // handle. Returns HBA_STATUS_ERROR (and writes the reason to stderr) when
  // the file cannot be used; the library then has no adapters.
  HBA_STATUS Reload();
  // Reads the topology again; open handles stay (see KavelSim.h).
  HBA_STATUS ChangeTopology();

  // Counts the call, finds its fault and sleeps its latency (without m_cs).
  SimCall BeginForHandle(const char* pszFunction, HBA_HANDLE hAdapter);
  SimCall BeginForAdapter(const char* pszFunction, std::optional<size_t> nAdapter);
  // The topology, read on first use.
  std::shared_ptr<const SimTopology> Topology();

  HBA_HANDLE OpenHandle(size_t nAdapter);
  void CloseHandle(HBA_HANDLE hAdapter);
  void CloseAllHandles();
  size_t OpenHandleCount();

  unsigned long long CallCount(const std::string& strFunction);
  void ResetCounters();

  CVportStore Store();

  // The view of adapter nAdapter of spTopology as the state file shows it
  // now. Views are kept and built again only when the state file changed or
  // another topology was loaded, so a call costs a stat of the state file.
  // With KAVELHAPI_STATE_CHECK=off (for benchmarks) that stat is left out:
  // the file is read again only after this process changed it or another
  // topology was loaded, so changes other processes make go unseen.
  // Throws as CVportStore::Read does.
  std::shared_ptr<const SimView> View(const std::shared_ptr<const SimTopology>& spTopology, size_t nAdapter);
  // This process wrote the state file: the next view reads it again.
  void StateWritten();

 private:
  // The state file as last read, and the views built from it.
  struct StateCache {
    bool bValid = false;
    std::shared_ptr<const SimTopology> spTopology;
    std::string strPath;
    testbed::FileStamp stamp;
    timespec tStamped{};
    std::string strText;
    VportState state;
    std::vector<std::shared_ptr<const SimView>> views;  // by adapter, built on first use
  };
  // Caller holds m_csState.
  void RefreshStateLocked(const std::shared_ptr<const SimTopology>& spTopology, const CVportStore& store);

  CSimLibrary() = default;
  void LoadLocked();  // Caller holds m_cs.
  // bByHandle: the call names its adapter by a handle, which a reset fault
  // of the call forgets too.
  SimCall Begin(const char* pszFunction, std::optional<size_t> nAdapter, bool bByHandle,
                std::unique_lock<std::mutex>& lock);
  // Caller holds m_cs. Forgets every open handle (a reset fault).
  void ResetLocked(SimFault::Reset eReset);

  std::mutex m_cs;
  bool m_bLoaded = false;
  std::shared_ptr<const SimTopology> m_spTopology;
  std::string m_strStatePath;
  std::map<HBA_HANDLE, size_t> m_handles;
  HBA_HANDLE m_hNext = 1;
  std::map<std::string, unsigned long long> m_calls;
  std::map<std::pair<long, std::string>, uint32_t> m_faultCalls;
  std::mutex m_csState;  // guards m_state; never held while taking m_cs
  StateCache m_state;
  std::atomic<bool> m_bStateCheckOff{false};  // KAVELHAPI_STATE_CHECK=off, read with the topology
};

}  // namespace kavelsim
