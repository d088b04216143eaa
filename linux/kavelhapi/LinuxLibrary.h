// The Linux vendor library's state: the sysfs tree with its cache, the
// machine read through it and the index of its last walk, the SCSI
// pass-through and the open handles. One instance per process (Instance()).
// Thread-safe: the tree guards its cache, the index its walk, m_mutex the
// handles; the pass-through keeps no state.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "hbaapi/KavelVendorTypes.h"
#include "linux/kavelhapi/FcMachine.h"
#include "linux/kavelhapi/MachineIndex.h"
#include "linux/kavelhapi/ScsiPassThrough.h"
#include "linux/kavelhapi/ScsiUnit.h"
#include "linux/kavelhapi/SysfsTree.h"

namespace kavel::linuxlib {

class CLinuxLibrary {
 public:
  static CLinuxLibrary& Instance();

  CSysfsTree& Tree() { return m_tree; }
  CFcMachine& Machine() { return m_machine; }
  CMachineIndex& Index() { return m_index; }
  CScsiUnit Scsi() { return CScsiUnit(m_tree, *m_spPass); }

  // A new handle for the adapter; HBA_HANDLE_INVALID when there is none.
  HBA_HANDLE Open(const std::string& strAdapterName);
  void Close(HBA_HANDLE hAdapter);
  void CloseAll();
  size_t OpenHandleCount();
  // The adapter behind an open handle as the tree shows it in this cache
  // period (empty on failure). Status HBA_STATUS_ERROR_INVALID_HANDLE for
  // an unknown handle and HBA_STATUS_ERROR_UNAVAILABLE for an adapter that
  // has gone.
  std::shared_ptr<const FcAdapter> AdapterOf(HBA_HANDLE hAdapter, HBA_STATUS& status);
  // The same with its targets and LUNs.
  std::shared_ptr<const IndexedAdapter> AdapterWithTargetsOf(HBA_HANDLE hAdapter, HBA_STATUS& status);

 private:
  CLinuxLibrary();
  std::optional<std::string> NameOf(HBA_HANDLE hAdapter);

  CSysfsTree m_tree;
  CFcMachine m_machine;
  CMachineIndex m_index;
  std::unique_ptr<ScsiPassThrough> m_spPass;
  std::mutex m_mutex;
  std::map<HBA_HANDLE, std::string> m_handles;  // guarded by m_mutex
  HBA_HANDLE m_hNext = 1;                       // guarded by m_mutex
};

}  // namespace kavel::linuxlib
