// The Linux vendor library's state: the sysfs tree with its cache, the
// machine read through it, the SCSI pass-through and the open handles.
// One instance per process (Instance()). Thread-safe: the tree guards its
// cache, m_mutex guards the handles; the pass-through keeps no state.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "hbaapi/KavelVendorTypes.h"
#include "linux/kavelhapi/FcMachine.h"
#include "linux/kavelhapi/ScsiPassThrough.h"
#include "linux/kavelhapi/ScsiUnit.h"
#include "linux/kavelhapi/SysfsTree.h"

namespace kavel::linuxlib {

class CLinuxLibrary {
 public:
  static CLinuxLibrary& Instance();

  CSysfsTree& Tree() { return m_tree; }
  CFcMachine& Machine() { return m_machine; }
  CScsiUnit Scsi() { return CScsiUnit(m_tree, *m_spPass); }

  // A new handle for the adapter; HBA_HANDLE_INVALID when there is none.
  HBA_HANDLE Open(const std::string& strAdapterName);
  void Close(HBA_HANDLE hAdapter);
  void CloseAll();
  size_t OpenHandleCount();
  // The adapter behind an open handle as the tree shows it now. Status
  // HBA_STATUS_ERROR_INVALID_HANDLE for an unknown handle and
  // HBA_STATUS_ERROR_UNAVAILABLE for an adapter that has gone.
  std::optional<FcAdapter> AdapterOf(HBA_HANDLE hAdapter, HBA_STATUS& status);

 private:
  CLinuxLibrary();

  CSysfsTree m_tree;
  CFcMachine m_machine;
  std::unique_ptr<ScsiPassThrough> m_spPass;
  std::mutex m_mutex;
  std::map<HBA_HANDLE, std::string> m_handles;  // guarded by m_mutex
  HBA_HANDLE m_hNext = 1;                       // guarded by m_mutex
};

}  // namespace kavel::linuxlib
