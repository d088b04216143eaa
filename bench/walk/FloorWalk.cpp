/*
 * Binds the vendor library at run time and walks every adapter it opened, copying raw answers into
 * members instead of building records. Load has to succeed before Walk, because the walk calls
 * through the function table and pointers that Load fills without testing them again. Walk goes
 * adapter by adapter through WalkAdapter, which reads each list with ReadList and hands single
 * units to Inquire and ReadCapacity. A failed vendor call is counted in the shared FloorOutcome
 * and the walk carries on with whatever is left.
 */
#include "bench/walk/FloorWalk.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace fcoebench {
namespace {

constexpr HBA_UINT32 kScsiBufferBytes = 260;
constexpr HBA_UINT32 kUnitSerialNumberPage = 0x80;

// Gives null for a name the library does not export; Load tests all the results together.
template <typename Function>
Function Symbol(void* hLibrary, const char* pszName) {
  return reinterpret_cast<Function>(dlsym(hLibrary, pszName));
}

// Measured from the offset of the entry array, so the header is counted once whatever the struct
// declares for the array. Zero entries still get room for one.
std::size_t MappingBytes(HBA_UINT32 dwEntries) {
  return offsetof(HBA_FCPTARGETMAPPING, entry) + std::size_t{dwEntries == 0 ? 1 : dwEntries} * sizeof(HBA_FCPSCSIENTRY);
}

// The list protocol: a call with room for one entry gives the count, a
// second call sized to it the entries. Returns the entries read.
template <typename List, typename Read>
HBA_UINT32 ReadList(std::vector<unsigned char>& buffer, std::size_t (*pfnBytes)(HBA_UINT32), HBA_UINT32 List::*pCount,
                    Read&& read, unsigned& nFailed) {
  // assign both resizes and zeroes the buffer, so pointers taken from an earlier list are dead
  // after this call.
  buffer.assign(pfnBytes(1), 0);
  // The count field works both ways: room offered going in, entries available coming out.
  reinterpret_cast<List*>(buffer.data())->*pCount = 1;
  HBA_STATUS status = read(reinterpret_cast<List*>(buffer.data()));
  HBA_UINT32 dwCount = reinterpret_cast<List*>(buffer.data())->*pCount;
  // With 64 entries the first call reports more data and a count of 64, and the second call gets a
  // buffer for 64. A list of one entry or none is done after the first call. If the list grows
  // between the calls, the second status is not OK and the whole list counts as one failure with
  // no entries.
  if (status == HBA_STATUS_ERROR_MORE_DATA && dwCount > 1) {
    buffer.assign(pfnBytes(dwCount), 0);
    reinterpret_cast<List*>(buffer.data())->*pCount = dwCount;
    status = read(reinterpret_cast<List*>(buffer.data()));
  }
  if (status != HBA_STATUS_OK) {
    ++nFailed;
    return 0;
  }
  return reinterpret_cast<List*>(buffer.data())->*pCount;
}

std::size_t PortListBytes(HBA_UINT32 n) { return KAVEL_PORT_LIST_BYTES(n == 0 ? 1 : n); }
std::size_t TargetListBytes(HBA_UINT32 n) { return KAVEL_TARGET_LIST_BYTES(n == 0 ? 1 : n); }
std::size_t VlanListBytes(HBA_UINT32 n) { return KAVEL_VLAN_LIST_BYTES(n == 0 ? 1 : n); }

// Each byte is widened before its shift, so a high top byte cannot run into the sign bit of an
// int. Bytes 00 00 02 00 give 512.
std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool CFloorWalk::Load(std::string& strError) {
  // The handle is not closed, since the pointers kept in the members are used long after Load
  // returns.
  void* hVendor = dlopen("libkavelhapi.so", RTLD_NOW | RTLD_LOCAL);
  auto pfnRegister = hVendor ? Symbol<HBA_STATUS (*)(HBA_ENTRYPOINTSV2*)>(hVendor, "HBA_RegisterLibraryV2") : nullptr;
  auto pfnInitialize = hVendor ? Symbol<KAVEL_InitializeLibraryFn>(hVendor, "KAVEL_InitializeLibrary") : nullptr;
  auto pfnOpen = hVendor ? Symbol<KAVEL_GetFCoEControllerHandleFn>(hVendor, "KAVEL_GetFCoEControllerHandle") : nullptr;
  m_pfnProperties = hVendor ? Symbol<KAVEL_GetFCAndNICPropertiesFn>(hVendor, "KAVEL_GetFCAndNICProperties") : nullptr;
  m_pfnVlans = hVendor ? Symbol<KAVEL_GetVlanIdListFn>(hVendor, "KAVEL_GetVlanIdList") : nullptr;
  m_pfnPorts = hVendor ? Symbol<KAVEL_GetFCPortListFn>(hVendor, "KAVEL_GetFCPortList") : nullptr;
  m_pfnTargets = hVendor ? Symbol<KAVEL_GetTargetListFn>(hVendor, "KAVEL_GetTargetList") : nullptr;
  m_pfnReadCapacity16 = hVendor ? Symbol<KAVEL_SendReadCapacity16Fn>(hVendor, "KAVEL_SendReadCapacity16") : nullptr;
  // A library that did not open leaves every pointer null, so this one test covers both a failed
  // dlopen and a missing function.
  if (!pfnRegister || !pfnInitialize || !pfnOpen || !m_pfnProperties || !m_pfnVlans || !m_pfnPorts || !m_pfnTargets ||
      !m_pfnReadCapacity16) {
    const char* pszError = dlerror();
    strError = std::string("the vendor library's functions are not reachable: ") + (pszError ? pszError : "");
    return false;
  }
  // The order matters: registering fills m_table, and only then can its handlers be tested.
  if (pfnRegister(&m_table) != HBA_STATUS_OK || pfnInitialize() != HBA_STATUS_OK ||
      m_table.GetNumberOfAdaptersHandler == nullptr || m_table.GetAdapterNameHandler == nullptr) {
    strError = "the vendor library did not register or initialise";
    return false;
  }
  const HBA_UINT32 dwAdapters = m_table.GetNumberOfAdaptersHandler();
  for (HBA_UINT32 i = 0; i < dwAdapters; ++i) {
    // The extra zeroed byte keeps a name that fills the whole field terminated.
    char szName[KAVEL_ADAPTER_NAME_BYTES + 1] = {};
    // An adapter that gives no name or does not open is left out; Load fails only when none
    // remains.
    if (m_table.GetAdapterNameHandler(i, szName) != HBA_STATUS_OK) continue;
    const HBA_HANDLE hAdapter = pfnOpen(szName);
    if (hAdapter != 0) m_vecHandles.push_back(hAdapter);
  }
  if (m_vecHandles.empty()) {
    strError = "the vendor library opened no adapter";
    return false;
  }
  return true;
}

FloorOutcome CFloorWalk::Walk() {
  FloorOutcome outcome;
  // Clearing here makes the result describe this walk alone; target and LUN totals are then taken
  // from the vector sizes.
  m_vecTargets.clear();
  m_vecLUNs.clear();
  for (HBA_HANDLE hAdapter : m_vecHandles) WalkAdapter(hAdapter, outcome);
  outcome.nTargets = m_vecTargets.size();
  outcome.nLUNs = m_vecLUNs.size();
  return outcome;
}

void CFloorWalk::WalkAdapter(HBA_HANDLE hAdapter, FloorOutcome& outcome) {
  KAVEL_FC_NIC_PROPERTIES properties{};
  HBA_ADAPTERATTRIBUTES attributes{};
  HBA_PORTATTRIBUTES portAttributes{};
  HBA_PORTSTATISTICS statistics{};
  // The comparison adds 1 on failure and 0 on success.
  outcome.nFailedCalls += m_pfnProperties(hAdapter, &properties) != HBA_STATUS_OK;
  outcome.nFailedCalls += m_table.GetAdapterAttributesHandler(hAdapter, &attributes) != HBA_STATUS_OK;
  outcome.nFailedCalls += m_table.GetAdapterPortAttributesHandler(hAdapter, 0, &portAttributes) != HBA_STATUS_OK;
  outcome.nFailedCalls += m_table.GetPortStatisticsHandler(hAdapter, 0, &statistics) != HBA_STATUS_OK;
  ++outcome.nAdapters;

  std::vector<unsigned char> buffer;
  outcome.nVLANs += ReadList<KAVEL_VLAN_LIST>(
      buffer, VlanListBytes, &KAVEL_VLAN_LIST::dwNumberOfEntries,
      [&](KAVEL_VLAN_LIST* p) { return m_pfnVlans(hAdapter, p); }, outcome.nFailedCalls);
  outcome.nPorts += ReadList<KAVEL_PORT_LIST>(
      buffer, PortListBytes, &KAVEL_PORT_LIST::dwNumberOfEntries,
      [&](KAVEL_PORT_LIST* p) { return m_pfnPorts(hAdapter, p); }, outcome.nFailedCalls);

  const HBA_UINT32 dwTargets = ReadList<KAVEL_TARGET_LIST>(
      buffer, TargetListBytes, &KAVEL_TARGET_LIST::dwNumberOfEntries,
      [&](KAVEL_TARGET_LIST* p) { return m_pfnTargets(hAdapter, p); }, outcome.nFailedCalls);
  // Points into the shared buffer, so this loop must finish before the mapping is read into it
  // below.
  const auto* pTargets = reinterpret_cast<const KAVEL_TARGET_LIST*>(buffer.data())->Entries;
  for (HBA_UINT32 i = 0; i < dwTargets; ++i) {
    // The reference holds only until the next emplace_back, so it is not kept beyond this pass.
    Target& target = m_vecTargets.emplace_back();
    target.entry = pTargets[i];
    Inquire(hAdapter, target.entry.wwnTargetPort, 0, target.strVendor, target.strProduct, target.strSerial, outcome);
  }

  const HBA_UINT32 dwEntries = ReadList<HBA_FCPTARGETMAPPING>(
      buffer, MappingBytes, &HBA_FCPTARGETMAPPING::NumberOfEntries,
      [&](HBA_FCPTARGETMAPPING* p) { return m_table.GetFcpTargetMappingHandler(hAdapter, p); }, outcome.nFailedCalls);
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
  if (m_table.ScsiInquiryHandler(hAdapter, wwnTarget, ullFcpLun, 0, 0, abRsp, sizeof abRsp, abSense, sizeof abSense) ==
      HBA_STATUS_OK) {
    // Standard INQUIRY data holds the vendor in bytes 8 to 15 and the product in 16 to 31; padding
    // blanks are copied too.
    strVendor.assign(reinterpret_cast<const char*>(abRsp + 8), 8);
    strProduct.assign(reinterpret_cast<const char*>(abRsp + 16), 16);
  } else {
    ++outcome.nFailedCalls;
  }
  // Cleared so that nothing of the standard answer can be taken for part of the serial number
  // page.
  std::memset(abRsp, 0, sizeof abRsp);
  if (m_table.ScsiInquiryHandler(hAdapter, wwnTarget, ullFcpLun, 1, kUnitSerialNumberPage, abRsp, sizeof abRsp, abSense,
                                 sizeof abSense) == HBA_STATUS_OK) {
    // Byte 3 is the page length: a value of 12 takes bytes 4 to 15. The limit keeps the copy
    // inside the buffer.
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
  if (m_table.ScsiReadCapacityV2Handler(hAdapter, wwnHbaPort, entry.FcpId.PortWWN, entry.FcpId.FcpLun, abRsp, &dwRsp,
                                        &bScsiStatus, abSense, &dwSense) != HBA_STATUS_OK) {
    ++outcome.nFailedCalls;
    return;
  }
  // The device reports the address of its last block, hence the 1; 0x0001FFFF means 131072 blocks.
  // Widening first keeps 0xFFFFFFFF from wrapping to zero.
  lun.ullBlocks = std::uint64_t{BigEndian32(abRsp)} + 1;
  lun.dwBlockSize = BigEndian32(abRsp + 4);
  // All ones means the last address does not fit in 32 bits, and only then is the 16-byte command
  // sent.
  if (BigEndian32(abRsp) != 0xFFFFFFFFu) return;
  std::memset(abRsp, 0, sizeof abRsp);
  if (m_pfnReadCapacity16(hAdapter, entry.FcpId.PortWWN, entry.FcpId.FcpLun, abRsp, sizeof abRsp, abSense,
                          sizeof abSense) != HBA_STATUS_OK) {
    ++outcome.nFailedCalls;
    return;
  }
  // The address is now eight bytes, with the block size after it. A high half of 1 and a low half
  // of 0xFFFFFFFF give 0x200000000 blocks, 4 TiB at 512 bytes each.
  lun.ullBlocks = ((std::uint64_t{BigEndian32(abRsp)} << 32) | BigEndian32(abRsp + 4)) + 1;
  lun.dwBlockSize = BigEndian32(abRsp + 8);
}

}  // namespace fcoebench
