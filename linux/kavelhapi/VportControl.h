// NPIV virtual ports and SCSI rescans through the FC transport's write files
// (vport_create, vport_delete of the fc_host; scan of the scsi_host).
//
// The kernel answers a write with errno: EINVAL for a bad form or a WWPN in
// use, ENOSPC at max_npiv_vports, ENODEV for no such port. What sysfs shows
// is checked first as well (the WWPNs in use, npiv_vports_inuse against
// max_npiv_vports), so a refusal gets its status also where a write cannot
// report one. After a successful write the change is awaited, bounded by
// KAVELHAPI_VPORT_WAIT_MS (default 10000 ms).
#pragma once

#include "hbaapi/KavelVendorTypes.h"
#include "linux/kavelhapi/FcMachine.h"

namespace kavel::linuxlib {

class CVportControl {
 public:
  explicit CVportControl(CFcMachine& machine) : m_machine(machine) {}

  // A WWPN no port of the machine uses: the physical port's name with NAA 2
  // and the 12-bit vendor field counted up from 1 (see docs/linux-edition.md).
  HBA_STATUS GenerateWwpn(const FcAdapter& adapter, HBA_WWN& wwpn);
  // KAVEL_STATUS_VPORT_WWPN_IN_USE, KAVEL_STATUS_VPORT_LIMIT or a SNIA status.
  HBA_STATUS Create(const FcAdapter& adapter, const KAVEL_VPORT_RECORD& record);
  // HBA_STATUS_ERROR for the physical port's WWPN, HBA_STATUS_ERROR_ILLEGAL_WWN
  // for a WWPN that is no virtual port of the adapter.
  HBA_STATUS Remove(const FcAdapter& adapter, const KAVEL_VPORT_RECORD& record);
  // Writes "- - -" (all channels, targets and LUNs) to the scan file of each
  // host of the adapter; dwBus other than KAVEL_RESCAN_ALL_BUSES names a channel.
  HBA_STATUS Rescan(const FcAdapter& adapter, HBA_UINT32 dwBus);

 private:
  bool WaitForVport(const std::string& strHostPath, const HBA_WWN& wwpn, bool bPresent);
  bool InUse(const HBA_WWN& wwpn);

  CFcMachine& m_machine;
};

// errno of a write to a vport file as a status.
HBA_STATUS StatusOfVportErrno(int nErrno, bool bCreate);

}  // namespace kavel::linuxlib
