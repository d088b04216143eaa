// The machine as one walk of the sysfs tree read it, kept while the tree's
// cache period lasts, so that a call for one adapter, target or LUN finds it
// directly instead of walking the machine again: a host that sends a SCSI
// command to every LUN then reads the tree once per period, not once per
// LUN. The adapters with their ports are read at the first call of a period;
// an adapter's targets and LUNs at the first call that needs them.
// Thread-safe: one mutex guards the kept walk; what it hands out is never
// changed afterwards, and stays valid for as long as the caller holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "linux/kavelhapi/FcMachine.h"

namespace kavel::linuxlib {

// An adapter with its targets read, and where each target port WWN stands
// in them (a target seen through several local ports stands there more
// than once).
struct IndexedAdapter : FcAdapter {
  std::unordered_multimap<std::uint64_t, size_t> targetsByPort;
};

class CMachineIndex {
 public:
  explicit CMachineIndex(CFcMachine& machine) : m_machine(machine) {}

  // Every adapter with its ports, in CFcMachine::Adapters order.
  std::shared_ptr<const std::vector<FcAdapter>> Adapters();
  // The first adapter of that name; empty when there is none.
  std::shared_ptr<const FcAdapter> Adapter(const std::string& strName);
  // The same with its targets and LUNs.
  std::shared_ptr<const IndexedAdapter> AdapterWithTargets(const std::string& strName);

 private:
  struct Walk {
    CSysfsTree::Stamp stamp;
    std::vector<FcAdapter> adapters;
    std::unordered_map<std::string, size_t> byName;
    std::vector<std::shared_ptr<const IndexedAdapter>> withTargets;  // read on demand
  };

  std::shared_ptr<Walk> CurrentLocked();
  const size_t* FindLocked(const Walk& walk, const std::string& strName);

  CFcMachine& m_machine;
  std::mutex m_mutex;
  std::shared_ptr<Walk> m_spWalk;  // guarded by m_mutex, with what it holds
};

// The target a SCSI command addresses; with a local port WWN (not zero),
// only through that port. Among several, the first in the adapter's order.
const FcTarget* FindTarget(const IndexedAdapter& adapter, const HBA_WWN& wwnTarget, const HBA_WWN* pLocalPort);
// The LUN of the target with the FCP LUN's number; null when there is none.
const FcLun* FindLun(const FcTarget& target, HBA_UINT64 ullFcpLun);

}  // namespace kavel::linuxlib
