// A vendor library whose one target answers SCSI commands with less data
// than the fields the agent reads. The simulator always answers in full, so
// this is the only way to meet such a target. The adapter has one physical
// port, one target and two LUNs:
//   LUN 0: standard INQUIRY ends after the vendor identification, the serial
//          number page claims 200 bytes but carries 5, READ CAPACITY(10)
//          returns the address without the block length.
//   LUN 1: every command succeeds without writing anything.
#include <cstring>

#include "hbaapi/KavelVendorTypes.h"

#define SHORT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const HBA_WWN kPortWWN = {{0x20, 0x00, 0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC}};
const HBA_WWN kTargetWWN = {{0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
constexpr HBA_UINT32 kTargetFcId = 0x010200;
constexpr HBA_UINT8 kSecondLun = 1;

unsigned long long g_ullCalls = 0;

bool IsSecondLun(HBA_UINT64 ullFcpLun) {
  HBA_UINT8 ab[8];
  std::memcpy(ab, &ullFcpLun, sizeof ab);
  return ab[1] == kSecondLun;
}

template <typename Entry, typename Fill>
HBA_STATUS OneEntryList(HBA_UINT32& dwCount, Entry* pEntries, HBA_UINT32 dwHave, Fill fill) {
  const HBA_UINT32 dwCapacity = dwCount;
  for (HBA_UINT32 i = 0; i < dwHave && i < dwCapacity; ++i) fill(i, pEntries[i]);
  dwCount = dwHave;
  return dwHave > dwCapacity ? HBA_STATUS_ERROR_MORE_DATA : HBA_STATUS_OK;
}

HBA_STATUS GetFcpTargetMapping(HBA_HANDLE, HBA_FCPTARGETMAPPING* p) {
  ++g_ullCalls;
  return OneEntryList(p->NumberOfEntries, p->entry, 2, [](HBA_UINT32 i, HBA_FCPSCSIENTRY& e) {
    e = HBA_FCPSCSIENTRY{};
    e.ScsiId.ScsiOSLun = i;
    e.FcpId.FcId = kTargetFcId;
    e.FcpId.NodeWWN = kTargetWWN;
    e.FcpId.PortWWN = kTargetWWN;
    HBA_UINT8 ab[8] = {0, static_cast<HBA_UINT8>(i)};
    std::memcpy(&e.FcpId.FcpLun, ab, sizeof ab);
  });
}

HBA_STATUS ScsiInquiry(HBA_HANDLE, HBA_WWN, HBA_UINT64 ullFcpLun, HBA_UINT8 bEvpd, HBA_UINT32, void* pRsp,
                       HBA_UINT32 dwRspSize, void*, HBA_UINT32) {
  ++g_ullCalls;
  if (IsSecondLun(ullFcpLun)) return HBA_STATUS_OK;
  auto* pb = static_cast<HBA_UINT8*>(pRsp);
  if (bEvpd == 0) {
    // Ends at byte 15: vendor identification present, product missing.
    const HBA_UINT8 ab[16] = {0x00, 0x00, 0x06, 0x02, 11, 0, 0, 0, 'S', 'H', 'O', 'R', 'T', 'V', 'N', 'D'};
    std::memcpy(pb, ab, sizeof ab < dwRspSize ? sizeof ab : dwRspSize);
  } else {
    const HBA_UINT8 ab[9] = {0x00, 0x80, 0x00, 200, 'S', 'E', 'R', '4', '2'};
    std::memcpy(pb, ab, sizeof ab < dwRspSize ? sizeof ab : dwRspSize);
  }
  return HBA_STATUS_OK;
}

HBA_STATUS ReadCapacityV2(HBA_HANDLE, HBA_WWN, HBA_WWN, HBA_UINT64 ullFcpLun, void* pRsp, HBA_UINT32* pRspSize,
                          HBA_UINT8*, void*, HBA_UINT32* pSenseSize) {
  ++g_ullCalls;
  *pSenseSize = 0;
  if (IsSecondLun(ullFcpLun)) {
    *pRspSize = 0;
    return HBA_STATUS_OK;
  }
  const HBA_UINT8 ab[4] = {0x00, 0x00, 0xFF, 0xFF};
  std::memcpy(pRsp, ab, sizeof ab);
  *pRspSize = sizeof ab;
  return HBA_STATUS_OK;
}

void CloseAdapter(HBA_HANDLE) {}

}  // namespace

SHORT_EXPORT HBA_STATUS HBA_RegisterLibraryV2(HBA_ENTRYPOINTSV2* pTable) {
  pTable->CloseAdapterHandler = CloseAdapter;
  pTable->GetFcpTargetMappingHandler = GetFcpTargetMapping;
  pTable->ScsiInquiryHandler = ScsiInquiry;
  pTable->ScsiReadCapacityV2Handler = ReadCapacityV2;
  return HBA_STATUS_OK;
}
SHORT_EXPORT HBA_STATUS KAVEL_InitializeLibrary(void) { return HBA_STATUS_OK; }
SHORT_EXPORT HBA_STATUS KAVEL_GetFCoEControllerInfo(const wchar_t*, HBA_UINT32* pdwId, char* pszName) {
  *pdwId = 1;
  std::strcpy(pszName, "short");
  return HBA_STATUS_OK;
}
SHORT_EXPORT HBA_HANDLE KAVEL_GetFCoEControllerHandle(const char*) { return 1; }
SHORT_EXPORT HBA_STATUS KAVEL_GetFCPortList(HBA_HANDLE, KAVEL_PORT_LIST* p) {
  ++g_ullCalls;
  return OneEntryList(p->dwNumberOfEntries, p->Entries, 1, [](HBA_UINT32, KAVEL_PORT_ENTRY& e) {
    e = KAVEL_PORT_ENTRY{};
    e.wwn2 = kPortWWN;
    e.bPortType = KAVEL_PORT_TYPE_PHYSICAL;
  });
}
SHORT_EXPORT HBA_STATUS KAVEL_GetTargetList(HBA_HANDLE, KAVEL_TARGET_LIST* p) {
  ++g_ullCalls;
  return OneEntryList(p->dwNumberOfEntries, p->Entries, 1, [](HBA_UINT32, KAVEL_TARGET_ENTRY& e) {
    e = KAVEL_TARGET_ENTRY{};
    e.dwFcId = kTargetFcId;
    e.wwnTargetNode = kTargetWWN;
    e.wwnTargetPort = kTargetWWN;
    e.wwnLocalPort = kPortWWN;
    e.bPortType = KAVEL_PORT_TYPE_PHYSICAL;
    e.wValue = 2;
  });
}
// The hooks the shared test fixture resets; one counter for every call.
SHORT_EXPORT unsigned long long KavelSim_GetCallCount(const char*) { return g_ullCalls; }
SHORT_EXPORT void KavelSim_ResetCounters(void) { g_ullCalls = 0; }
SHORT_EXPORT unsigned int KavelSim_Reload(void) { return 0; }
SHORT_EXPORT unsigned int KavelSim_GetOpenHandleCount(void) { return 0; }
