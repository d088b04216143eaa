// SCSI INQUIRY, READ CAPACITY (10) and (16) and REPORT LUNS for the units
// of an adapter. Each command goes to the unit's sg node, then its bsg node,
// through ScsiPassThrough; when neither can take it the answer is built from
// what sysfs holds, in the bytes SPC and SBC give the command's parameter
// data:
//   standard INQUIRY  the "inquiry" attribute, else vendor/model/rev/type
//   VPD page N        the "vpd_pgN" attribute (page 00h built from the pages there)
//   READ CAPACITY     the block device's size (512-byte sectors) and
//                     queue/logical_block_size (physical_block_size for (16))
//   REPORT LUNS       the SCSI devices of the target
// HBA_STATUS_ERROR_NOT_SUPPORTED tells a caller that neither path answered.
#pragma once

#include <cstdint>
#include <string>

#include "hbaapi/KavelVendorTypes.h"
#include "linux/kavelhapi/FcMachine.h"
#include "linux/kavelhapi/ScsiPassThrough.h"

namespace kavel::linuxlib {

struct ScsiResult {
  HBA_STATUS status = HBA_STATUS_ERROR;
  std::uint8_t bScsiStatus = 0;
  ScsiBytes data;   // on HBA_STATUS_OK
  ScsiBytes sense;  // on HBA_STATUS_SCSI_CHECK_CONDITION
};

class CScsiUnit {
 public:
  CScsiUnit(CSysfsTree& tree, ScsiPassThrough& passThrough) : m_tree(tree), m_pass(passThrough) {}

  ScsiResult Inquiry(const FcLun& lun, bool bEvpd, std::uint8_t bPage, std::uint32_t dwAllocation);
  ScsiResult ReadCapacity10(const FcLun& lun);
  ScsiResult ReadCapacity16(const FcLun& lun, std::uint32_t dwAllocation);
  ScsiResult ReportLuns(const FcTarget& target, std::uint32_t dwAllocation);

  // The answers from sysfs alone (empty data: sysfs does not hold it).
  ScsiResult InquiryFromSysfs(const FcLun& lun, bool bEvpd, std::uint8_t bPage);
  ScsiResult CapacityFromSysfs(const FcLun& lun, bool b16);

 private:
  bool SendToUnit(const FcLun& lun, const ScsiBytes& cdb, std::uint32_t dwAllocation, ScsiResult& result);
  ScsiBytes StandardInquiryFromAttributes(const FcLun& lun);

  CSysfsTree& m_tree;
  ScsiPassThrough& m_pass;
};

// Fixed-format sense data (SPC) with the key and additional sense code.
ScsiBytes FixedSense(std::uint8_t bKey, std::uint8_t bAsc, std::uint8_t bAscq);

}  // namespace kavel::linuxlib
