/*
 * Answers INQUIRY, READ CAPACITY and REPORT LUNS for SCSI units, from the unit itself where
 * possible and otherwise from what the kernel shows in sysfs. Each command builds its CDB and
 * calls SendToUnit; a true return makes that result final, even when it is an error, and a false
 * one leads to the sysfs answer. Both ways give a ScsiResult of the same shape, with sense data on
 * CHECK CONDITION. Sysfs answers are not cut to the allocation length, so whoever copies them out
 * must limit the size.
 */
#include "linux/kavelhapi/ScsiUnit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "linux/kavelhapi/FcValues.h"

namespace kavel::linuxlib {
namespace {

constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kReadCapacity10 = 0x25;
constexpr std::uint8_t kServiceActionIn16 = 0x9E;
constexpr std::uint8_t kReadCapacity16Action = 0x10;
constexpr std::uint8_t kReportLuns = 0xA0;
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint8_t kNotReady = 0x02;
constexpr std::uint8_t kInvalidFieldInCdb = 0x24;
constexpr std::uint8_t kMediumNotPresent = 0x3A;

// The caller sizes b beforehand; nothing grows here. The value 512 in 4 bytes becomes 00 00 02 00,
// and bits above nBytes are dropped.
void PutBigEndian(ScsiBytes& b, size_t nAt, std::uint64_t ull, size_t nBytes) {
  for (size_t i = 0; i < nBytes; ++i) b[nAt + i] = static_cast<std::uint8_t>(ull >> (8 * (nBytes - 1 - i)));
}

// INQUIRY text fields are filled with spaces and have no terminator: "ABC" in width 4 becomes "ABC
// ", and longer text is cut.
void PutPadded(ScsiBytes& b, size_t nAt, size_t nWidth, const std::string& str) {
  for (size_t i = 0; i < nWidth; ++i) b[nAt + i] = i < str.size() ? static_cast<std::uint8_t>(str[i]) : ' ';
}

ScsiBytes ToBytes(const std::string& str) { return ScsiBytes(str.begin(), str.end()); }

ScsiResult Good(ScsiBytes data) {
  ScsiResult r;
  r.status = HBA_STATUS_OK;
  r.data = std::move(data);
  return r;
}

// Gives the same status and kind of sense as a refusal by a real unit, so callers handle both in
// one way.
ScsiResult Check(std::uint8_t bKey, std::uint8_t bAsc) {
  ScsiResult r;
  r.status = HBA_STATUS_SCSI_CHECK_CONDITION;
  r.bScsiStatus = kCheckCondition;
  r.sense = FixedSense(bKey, bAsc, 0);
  return r;
}

// Means that neither a node nor sysfs could tell, as opposed to Check, which is a definite
// refusal.
ScsiResult NoAnswer() {
  ScsiResult r;
  r.status = HBA_STATUS_ERROR_NOT_SUPPORTED;
  return r;
}

ScsiBytes Cdb6(std::uint8_t bOp, std::uint8_t b1, std::uint8_t b2, std::uint16_t wAllocation) {
  return {bOp, b1, b2, static_cast<std::uint8_t>(wAllocation >> 8), static_cast<std::uint8_t>(wAllocation), 0};
}

// The page number is in lower-case hex without padding: 0xB0 gives "vpd_pgb0" and page 0 gives
// "vpd_pg0".
std::string VpdName(std::uint8_t bPage) {
  char sz[16];
  std::snprintf(sz, sizeof sz, "vpd_pg%x", bPage);
  return sz;
}

}  // namespace

ScsiBytes FixedSense(std::uint8_t bKey, std::uint8_t bAsc, std::uint8_t bAscq) {
  ScsiBytes b(18, 0);
  b[0] = 0x70;
  b[2] = bKey & 0x0F;
  // Additional sense length: the bytes that follow byte 7, 18 - 8 = 10.
  b[7] = 10;
  b[12] = bAsc;
  b[13] = bAscq;
  return b;
}

// Tries the sg node, then the bsg node, and stops at the first that takes the command. False means
// that none did, and result is then untouched.
bool CScsiUnit::SendToUnit(const FcLun& lun, const ScsiBytes& cdb, std::uint32_t dwAllocation, ScsiResult& result) {
  const std::string strRoot = DeviceNodeRoot();
  for (const std::string& strNode :
       {lun.strSg.empty() ? "" : strRoot + "/" + lun.strSg, lun.strBsg.empty() ? "" : strRoot + "/bsg/" + lun.strBsg}) {
    ScsiCompletion completion;
    if (strNode.empty() || !m_pass.Send(strNode, cdb, dwAllocation, completion)) continue;
    result = ScsiResult{};
    result.bScsiStatus = completion.bScsiStatus;
    // Has to come before the status test: a command the host failed may still carry status 0,
    // which would pass as GOOD.
    if (completion.bTransportError) {
      result.status = HBA_STATUS_ERROR;
    } else if (completion.bScsiStatus == 0) {
      result.status = HBA_STATUS_OK;
      result.data = std::move(completion.data);
    } else if (completion.bScsiStatus == kCheckCondition) {
      result.status = HBA_STATUS_SCSI_CHECK_CONDITION;
      result.sense = std::move(completion.sense);
    } else {
      result.status = HBA_STATUS_ERROR_TARGET_BUSY;  // BUSY, TASK SET FULL, RESERVATION CONFLICT
    }
    return true;
  }
  return false;
}

ScsiResult CScsiUnit::Inquiry(const FcLun& lun, bool bEvpd, std::uint8_t bPage, std::uint32_t dwAllocation) {
  // Clamps to the CDB's 16-bit field; a plain cast would turn a request for 0x10000 bytes into one
  // for 0.
  const std::uint16_t wAllocation = static_cast<std::uint16_t>(std::min<std::uint32_t>(dwAllocation, 0xFFFF));
  ScsiResult result;
  if (SendToUnit(lun, Cdb6(kInquiry, bEvpd ? 1 : 0, bPage, wAllocation), wAllocation, result)) return result;
  return InquiryFromSysfs(lun, bEvpd, bPage);
}

// Builds a 36-byte standard INQUIRY from single attributes. An empty result means that vendor or
// model is missing; other missing attributes get defaults.
ScsiBytes CScsiUnit::StandardInquiryFromAttributes(const FcLun& lun) {
  const auto vendor = m_tree.Text(lun.strPath + "/vendor");
  const auto model = m_tree.Text(lun.strPath + "/model");
  if (!vendor || !model) return {};
  ScsiBytes b(36, 0);
  // A missing type becomes 0x1F, the SCSI code for an unknown device type; the mask leaves the
  // qualifier bits zero.
  b[0] = static_cast<std::uint8_t>(DecimalOf(m_tree.Text(lun.strPath + "/type")).value_or(0x1F) & 0x1F);
  // The kernel's scsi_level is the version number plus one.
  const long long llLevel = DecimalOf(m_tree.Text(lun.strPath + "/scsi_level")).value_or(0);
  // A scsi_level of 6 gives version 5; levels of 1 or less, or out of range, give 0.
  b[2] = static_cast<std::uint8_t>(llLevel > 1 && llLevel < 0x100 ? llLevel - 1 : 0);
  b[3] = 0x02;  // response data format 2
  b[4] = static_cast<std::uint8_t>(b.size() - 5);
  PutPadded(b, 8, 8, *vendor);
  PutPadded(b, 16, 16, *model);
  PutPadded(b, 32, 4, m_tree.Text(lun.strPath + "/rev").value_or(""));
  return b;
}

ScsiResult CScsiUnit::InquiryFromSysfs(const FcLun& lun, bool bEvpd, std::uint8_t bPage) {
  if (!bEvpd) {
    // SCSI allows a page code only together with EVPD, so this is refused as a unit would refuse
    // it.
    if (bPage != 0) return Check(kIllegalRequest, kInvalidFieldInCdb);
    const auto inquiry = m_tree.Bytes(lun.strPath + "/inquiry");
    // Prefers the kernel's raw bytes. At least 5 are required, so the header is there and the page
    // list below can read data[0].
    if (inquiry && inquiry->size() >= 5) return Good(ToBytes(*inquiry));
    ScsiBytes built = StandardInquiryFromAttributes(lun);
    return built.empty() ? NoAnswer() : Good(std::move(built));
  }
  const auto page = m_tree.Bytes(lun.strPath + "/" + VpdName(bPage));
  if (page && page->size() >= 4) return Good(ToBytes(*page));
  if (bPage != 0x00) {
    // A unit whose pages the kernel has not read cannot be judged from sysfs.
    return m_tree.Bytes(lun.strPath + "/inquiry") || m_tree.Text(lun.strPath + "/vendor")
               ? Check(kIllegalRequest, kInvalidFieldInCdb)
               : NoAnswer();
  }
  // Only page 0 gets here, when sysfs has no copy of it. The list is put together from the page
  // files that exist, with the device type byte taken from the standard INQUIRY.
  const auto inquiry = InquiryFromSysfs(lun, false, 0);
  if (inquiry.status != HBA_STATUS_OK) return inquiry;
  ScsiBytes b{static_cast<std::uint8_t>(inquiry.data[0]), 0x00, 0x00, 0x00, 0x00};
  for (std::uint8_t bSupported : {0x80, 0x83, 0x89, 0xB0, 0xB1, 0xB2}) {
    if (m_tree.Bytes(lun.strPath + "/" + VpdName(bSupported))) b.push_back(bSupported);
  }
  // The length excludes the 4-byte header: pages 0x00, 0x80 and 0x83 make 7 bytes and a length of
  // 3.
  b[3] = static_cast<std::uint8_t>(b.size() - 4);
  return Good(std::move(b));
}

ScsiResult CScsiUnit::ReadCapacity10(const FcLun& lun) {
  const ScsiBytes cdb{kReadCapacity10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ScsiResult result;
  if (SendToUnit(lun, cdb, 8, result)) return result;
  return CapacityFromSysfs(lun, false);
}

ScsiResult CScsiUnit::ReadCapacity16(const FcLun& lun, std::uint32_t dwAllocation) {
  ScsiBytes cdb(16, 0);
  cdb[0] = kServiceActionIn16;
  cdb[1] = kReadCapacity16Action;
  // The allocation length sits in CDB bytes 10 to 13.
  PutBigEndian(cdb, 10, dwAllocation, 4);
  ScsiResult result;
  if (SendToUnit(lun, cdb, dwAllocation, result)) return result;
  return CapacityFromSysfs(lun, true);
}

ScsiResult CScsiUnit::CapacityFromSysfs(const FcLun& lun, bool b16) {
  if (lun.strBlock.empty()) return NoAnswer();
  const std::string strBlock = lun.strPath + "/block/" + lun.strBlock;
  const auto sectors = DecimalOf(m_tree.Text(strBlock + "/size"));
  const auto blockSize = DecimalOf(m_tree.Text(strBlock + "/queue/logical_block_size"));
  // Refusing block sizes below 512 also keeps the divisor below from being 0.
  if (!sectors || !blockSize || *sectors < 0 || *blockSize < 512) return NoAnswer();
  // size counts 512-byte sectors whatever the logical block size is.
  const std::uint64_t ullBlocks = static_cast<std::uint64_t>(*sectors) / (static_cast<std::uint64_t>(*blockSize) / 512);
  // Must precede the subtraction, which would wrap to the largest 64-bit number. Example of the
  // normal case: 8388608 sectors with 4096-byte blocks are 1048576 blocks, so the last address is
  // 1048575.
  if (ullBlocks == 0) return Check(kNotReady, kMediumNotPresent);
  const std::uint64_t ullLast = ullBlocks - 1;
  if (!b16) {
    ScsiBytes b(8, 0);
    // The short form has 32 bits for the last address; 0xFFFFFFFF tells the host to use READ
    // CAPACITY (16).
    PutBigEndian(b, 0, std::min<std::uint64_t>(ullLast, 0xFFFFFFFFu), 4);
    PutBigEndian(b, 4, static_cast<std::uint64_t>(*blockSize), 4);
    return Good(std::move(b));
  }
  ScsiBytes b(32, 0);
  PutBigEndian(b, 0, ullLast, 8);
  PutBigEndian(b, 8, static_cast<std::uint64_t>(*blockSize), 4);
  const long long llPhysical = DecimalOf(m_tree.Text(strBlock + "/queue/physical_block_size")).value_or(*blockSize);
  // Finds the power of two of logical blocks per physical block, capped at 15 for its 4-bit field:
  // 512 and 4096 give 3, as 512 << 3 is 4096. Without a physical size it stays 0.
  std::uint8_t bExponent = 0;
  while (bExponent < 15 && (*blockSize << (bExponent + 1)) <= llPhysical) ++bExponent;
  b[13] = bExponent;
  return Good(std::move(b));
}

// Sent to the target's first LUN, since the reply covers the whole target. The fallback lists the
// known LUNs after an 8-byte header: 3 LUNs give 32 bytes with a length of 24, and none gives the
// header alone.
ScsiResult CScsiUnit::ReportLuns(const FcTarget& target, std::uint32_t dwAllocation) {
  ScsiBytes cdb(12, 0);
  cdb[0] = kReportLuns;
  PutBigEndian(cdb, 6, dwAllocation, 4);
  ScsiResult result;
  if (!target.luns.empty() && SendToUnit(target.luns.front(), cdb, dwAllocation, result)) return result;
  ScsiBytes b(8 + 8 * target.luns.size(), 0);
  PutBigEndian(b, 0, 8 * target.luns.size(), 4);
  for (size_t i = 0; i < target.luns.size(); ++i) {
    const HBA_UINT64 ullFcpLun = FcpLunOf(target.luns[i].ullLun);
    // Copied as memory because FcpLunOf already holds the bytes in wire order; PutBigEndian would
    // reverse them on a little-endian host.
    std::memcpy(b.data() + 8 + 8 * i, &ullFcpLun, sizeof ullFcpLun);
  }
  return Good(std::move(b));
}

}  // namespace kavel::linuxlib
