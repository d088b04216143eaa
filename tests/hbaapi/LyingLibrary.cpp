// A vendor library that breaks the list protocol: it answers every list call
// with success and a count far above the capacity it was given (writing only
// the entries that fit). The simulator keeps the protocol, so this is the
// only way to meet such a library. LYING_COUNT sets the count it reports.
#include <cstdlib>
#include <cstring>

#include "hbaapi/KavelVendorTypes.h"

#define LYING_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

HBA_UINT32 ReportedCount() {
  const char* psz = std::getenv("LYING_COUNT");
  return psz != nullptr ? static_cast<HBA_UINT32>(std::strtoul(psz, nullptr, 0)) : 1000u;
}

// Fills the entries that fit with 0x5A, then claims many more.
template <typename Entry>
HBA_STATUS Lie(HBA_UINT32& dwCount, Entry* pEntries) {
  std::memset(pEntries, 0x5A, sizeof(Entry) * dwCount);
  dwCount = ReportedCount();
  return HBA_STATUS_OK;
}

HBA_STATUS GetFcpTargetMapping(HBA_HANDLE, HBA_FCPTARGETMAPPING* p) { return Lie(p->NumberOfEntries, p->entry); }
void CloseAdapter(HBA_HANDLE) {}

}  // namespace

LYING_EXPORT HBA_STATUS HBA_RegisterLibraryV2(HBA_ENTRYPOINTSV2* pTable) {
  pTable->CloseAdapterHandler = CloseAdapter;
  pTable->GetFcpTargetMappingHandler = GetFcpTargetMapping;
  return HBA_STATUS_OK;
}
LYING_EXPORT HBA_STATUS KAVEL_InitializeLibrary(void) { return HBA_STATUS_OK; }
LYING_EXPORT HBA_STATUS KAVEL_GetFCoEControllerInfo(const wchar_t*, HBA_UINT32* pdwId, char* pszName) {
  *pdwId = 1;
  std::strcpy(pszName, "liar");
  return HBA_STATUS_OK;
}
LYING_EXPORT HBA_HANDLE KAVEL_GetFCoEControllerHandle(const char*) { return 1; }
LYING_EXPORT HBA_STATUS KAVEL_GetTargetList(HBA_HANDLE, KAVEL_TARGET_LIST* p) {
  return Lie(p->dwNumberOfEntries, p->Entries);
}
LYING_EXPORT HBA_STATUS KAVEL_GetVlanIdList(HBA_HANDLE, KAVEL_VLAN_LIST* p) {
  return Lie(p->dwNumberOfEntries, p->Entries);
}
LYING_EXPORT HBA_STATUS KAVEL_GetFCPortList(HBA_HANDLE, KAVEL_PORT_LIST* p) {
  return Lie(p->dwNumberOfEntries, p->Entries);
}
