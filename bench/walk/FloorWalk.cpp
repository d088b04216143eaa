/*
 * Gathers the targets and LUNs of every open adapter, and counts its ports and VLANs, through
 * direct vendor calls. Walk empties the two member vectors and passes one outcome through
 * WalkAdapter for each adapter; Inquire and ReadCapacity then fill in the target or LUN just
 * appended. A call that does not succeed is counted and the walk goes on. The binding must be
 * loaded first: with no adapters, the outcome is all zeros.
 */
#include "bench/walk/FloorWalk.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace fcoebench {
namespace {

// Holds the longest serial number reply: 4 header bytes plus the 255 that a one-byte length can
// name make 259.
constexpr HBA_UINT32 kScsiBufferBytes = 260;
constexpr HBA_UINT32 kUnitSerialNumberPage = 0x80;

// Bytes are widened before the shift, as a plain int would overflow for a first byte of 0x80 or
// more. 00 01 00 00 gives 65536.
std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

FloorOutcome CFloorWalk::Walk() {
  FloorOutcome outcome;
  m_vecTargets.clear();
  m_vecLUNs.clear();
  for (const auto& [strName, hAdapter] : m_vendor.Adapters()) WalkAdapter(hAdapter, outcome);
  outcome.nTargets = m_vecTargets.size();
  outcome.nLUNs = m_vecLUNs.size();
  return outcome;
}

void CFloorWalk::WalkAdapter(HBA_HANDLE hAdapter, FloorOutcome& outcome) {
  KAVEL_FC_NIC_PROPERTIES properties{};
  HBA_ADAPTERATTRIBUTES attributes{};
  HBA_PORTATTRIBUTES portAttributes{};
  HBA_PORTSTATISTICS statistics{};
  // A comparison that holds adds 1, so a failed call is counted without ending the adapter's walk.
  outcome.nFailedCalls += m_vendor.pfnProperties(hAdapter, &properties) != HBA_STATUS_OK;
  outcome.nFailedCalls += m_vendor.Table().GetAdapterAttributesHandler(hAdapter, &attributes) != HBA_STATUS_OK;
  outcome.nFailedCalls +=
      m_vendor.Table().GetAdapterPortAttributesHandler(hAdapter, 0, &portAttributes) != HBA_STATUS_OK;
  outcome.nFailedCalls += m_vendor.Table().GetPortStatisticsHandler(hAdapter, 0, &statistics) != HBA_STATUS_OK;
  ++outcome.nAdapters;

  // The four list reads share this buffer and each overwrites it, so entries must be used up
  // before the next read.
  std::vector<unsigned char> buffer;
  outcome.nVLANs += ReadVendorList<KAVEL_VLAN_LIST>(
      buffer, VlanListBytes, &KAVEL_VLAN_LIST::dwNumberOfEntries,
      [&](KAVEL_VLAN_LIST* p) { return m_vendor.pfnVlans(hAdapter, p); }, outcome.nFailedCalls);
  outcome.nPorts += ReadVendorList<KAVEL_PORT_LIST>(
      buffer, PortListBytes, &KAVEL_PORT_LIST::dwNumberOfEntries,
      [&](KAVEL_PORT_LIST* p) { return m_vendor.pfnPorts(hAdapter, p); }, outcome.nFailedCalls);

  const HBA_UINT32 dwTargets = ReadVendorList<KAVEL_TARGET_LIST>(
      buffer, TargetListBytes, &KAVEL_TARGET_LIST::dwNumberOfEntries,
      [&](KAVEL_TARGET_LIST* p) { return m_vendor.pfnTargets(hAdapter, p); }, outcome.nFailedCalls);
  const auto* pTargets = reinterpret_cast<const KAVEL_TARGET_LIST*>(buffer.data())->Entries;
  // A failed read gives a count of 0, so no entry is touched then.
  for (HBA_UINT32 i = 0; i < dwTargets; ++i) {
    Target& target = m_vecTargets.emplace_back();
    target.entry = pTargets[i];
    Inquire(hAdapter, target.entry.wwnTargetPort, 0, target.strVendor, target.strProduct, target.strSerial, outcome);
  }

  const HBA_UINT32 dwEntries = ReadVendorList<HBA_FCPTARGETMAPPING>(
      buffer, MappingBytes, &HBA_FCPTARGETMAPPING::NumberOfEntries,
      [&](HBA_FCPTARGETMAPPING* p) { return m_vendor.Table().GetFcpTargetMappingHandler(hAdapter, p); },
      outcome.nFailedCalls);
  const auto* pEntries = reinterpret_cast<const HBA_FCPTARGETMAPPING*>(buffer.data())->entry;
  for (HBA_UINT32 i = 0; i < dwEntries; ++i) {
    Lun& lun = m_vecLUNs.emplace_back();
    lun.ullFcpLun = pEntries[i].FcpId.FcpLun;
    Inquire(hAdapter, pEntries[i].FcpId.PortWWN, lun.ullFcpLun, lun.strVendor, lun.strProduct, lun.strSerial, outcome);
    ReadCapacity(hAdapter, pEntries[i], lun, outcome);
  }
}

void CFloorWalk::Inquire(HBA_HANDLE hAdapter, const HBA_WWN& wwnTarget, HBA_UINT64 ullFcpLun, std::string& strVendor,
                         std::string& strProduct, std::string& strSerial, FloorOutcome& outcome) {
  unsigned char abRsp[kScsiBufferBytes] = {};
  unsigned char abSense[kScsiBufferBytes] = {};
  if (m_vendor.Table().ScsiInquiryHandler(hAdapter, wwnTarget, ullFcpLun, 0, 0, abRsp, sizeof abRsp, abSense,
                                          sizeof abSense) == HBA_STATUS_OK) {
    // Standard INQUIRY data has the vendor in bytes 8 to 15 and the product in 16 to 31, padded
    // and without a terminator, hence the fixed lengths.
    strVendor.assign(reinterpret_cast<const char*>(abRsp + 8), 8);
    strProduct.assign(reinterpret_cast<const char*>(abRsp + 16), 16);
  } else {
    ++outcome.nFailedCalls;
  }
  // Wipes the first reply, whose bytes could otherwise remain behind a shorter second one.
  std::memset(abRsp, 0, sizeof abRsp);
  if (m_vendor.Table().ScsiInquiryHandler(hAdapter, wwnTarget, ullFcpLun, 1, kUnitSerialNumberPage, abRsp, sizeof abRsp,
                                          abSense, sizeof abSense) == HBA_STATUS_OK) {
    // Byte 3 is the length of the serial number starting at byte 4: a length of 20 copies bytes 4
    // to 23.
    strSerial.assign(reinterpret_cast<const char*>(abRsp + 4), std::min<std::size_t>(abRsp[3], sizeof abRsp - 4));
  } else {
    ++outcome.nFailedCalls;
  }
}

void CFloorWalk::ReadCapacity(HBA_HANDLE hAdapter, const HBA_FCPSCSIENTRY& entry, Lun& lun, FloorOutcome& outcome) {
  unsigned char abRsp[kScsiBufferBytes] = {};
  unsigned char abSense[kScsiBufferBytes] = {};
  HBA_UINT32 dwRsp = sizeof abRsp;
  HBA_UINT32 dwSense = sizeof abSense;
  HBA_UINT8 bScsiStatus = 0;
  const HBA_WWN wwnHbaPort{};
  if (m_vendor.Table().ScsiReadCapacityV2Handler(hAdapter, wwnHbaPort, entry.FcpId.PortWWN, entry.FcpId.FcpLun, abRsp,
                                                 &dwRsp, &bScsiStatus, abSense, &dwSense) != HBA_STATUS_OK) {
    ++outcome.nFailedCalls;
    return;
  }
  // The reply names the last block's address, so the count is one more: 0xFFFF gives 65536 blocks.
  // Widening first keeps 0xFFFFFFFF + 1 from wrapping to 0.
  lun.ullBlocks = std::uint64_t{BigEndian32(abRsp)} + 1;
  lun.dwBlockSize = BigEndian32(abRsp + 4);
  // This value means that the last address does not fit in 32 bits; only then is the second
  // command needed.
  if (BigEndian32(abRsp) != 0xFFFFFFFFu) return;
  std::memset(abRsp, 0, sizeof abRsp);
  if (m_vendor.pfnReadCapacity16(hAdapter, entry.FcpId.PortWWN, entry.FcpId.FcpLun, abRsp, sizeof abRsp, abSense,
                                 sizeof abSense) != HBA_STATUS_OK) {
    ++outcome.nFailedCalls;
    return;
  }
  // Here the address takes 8 bytes, high word first, which moves the block size to byte 8.
  lun.ullBlocks = ((std::uint64_t{BigEndian32(abRsp)} << 32) | BigEndian32(abRsp + 4)) + 1;
  lun.dwBlockSize = BigEndian32(abRsp + 8);
}

}  // namespace fcoebench
