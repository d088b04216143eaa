/*
 * Loads the vendor library, resolves its functions and opens its adapters, and computes the buffer
 * sizes for its lists. Load goes in a fixed order: symbols, registration (which fills m_table),
 * initialisation, then the adapters through that table. Each stage relies on the one before, so a
 * failure returns at once with a reason.
 */
#include "bench/walk/VendorBinding.h"

#include <dlfcn.h>

namespace fcoebench {
namespace {

// A null library gives a null function, so Load needs just one check for a failed dlopen and a
// missing symbol.
template <typename Function>
Function Symbol(void* hLibrary, const char* pszName) {
  return hLibrary != nullptr ? reinterpret_cast<Function>(dlsym(hLibrary, pszName)) : nullptr;
}

}  // namespace

// A count of 0 is sized as 1, so the buffer still has room for one entry.
std::size_t PortListBytes(HBA_UINT32 n) { return KAVEL_PORT_LIST_BYTES(n == 0 ? 1 : n); }
std::size_t TargetListBytes(HBA_UINT32 n) { return KAVEL_TARGET_LIST_BYTES(n == 0 ? 1 : n); }
std::size_t VlanListBytes(HBA_UINT32 n) { return KAVEL_VLAN_LIST_BYTES(n == 0 ? 1 : n); }
std::size_t MappingBytes(HBA_UINT32 n) {
  return offsetof(HBA_FCPTARGETMAPPING, entry) + std::size_t{n == 0 ? 1 : n} * sizeof(HBA_FCPSCSIENTRY);
}

bool CVendorBinding::Load(std::string& strError) {
  void* hVendor = dlopen("libkavelhapi.so", RTLD_NOW | RTLD_LOCAL);
  auto pfnRegister = Symbol<HBA_STATUS (*)(HBA_ENTRYPOINTSV2*)>(hVendor, "HBA_RegisterLibraryV2");
  auto pfnInitialize = Symbol<KAVEL_InitializeLibraryFn>(hVendor, "KAVEL_InitializeLibrary");
  auto pfnOpen = Symbol<KAVEL_GetFCoEControllerHandleFn>(hVendor, "KAVEL_GetFCoEControllerHandle");
  pfnProperties = Symbol<KAVEL_GetFCAndNICPropertiesFn>(hVendor, "KAVEL_GetFCAndNICProperties");
  pfnVlans = Symbol<KAVEL_GetVlanIdListFn>(hVendor, "KAVEL_GetVlanIdList");
  pfnPorts = Symbol<KAVEL_GetFCPortListFn>(hVendor, "KAVEL_GetFCPortList");
  pfnTargets = Symbol<KAVEL_GetTargetListFn>(hVendor, "KAVEL_GetTargetList");
  pfnReadCapacity16 = Symbol<KAVEL_SendReadCapacity16Fn>(hVendor, "KAVEL_SendReadCapacity16");
  if (!pfnRegister || !pfnInitialize || !pfnOpen || !pfnProperties || !pfnVlans || !pfnPorts || !pfnTargets ||
      !pfnReadCapacity16) {
    // After a failed dlopen no dlsym call was made, so this is still dlopen's message. It may be
    // null, which std::string cannot append.
    const char* pszError = dlerror();
    strError = std::string("the vendor library's functions are not reachable: ") + (pszError ? pszError : "");
    return false;
  }
  if (pfnRegister(&m_table) != HBA_STATUS_OK || pfnInitialize() != HBA_STATUS_OK ||
      m_table.GetNumberOfAdaptersHandler == nullptr || m_table.GetAdapterNameHandler == nullptr) {
    strError = "the vendor library did not register or initialise";
    return false;
  }
  const HBA_UINT32 dwAdapters = m_table.GetNumberOfAdaptersHandler();
  for (HBA_UINT32 i = 0; i < dwAdapters; ++i) {
    // The extra zeroed byte keeps a name of full length terminated.
    char szName[KAVEL_ADAPTER_NAME_BYTES + 1] = {};
    // Adapters without a name or handle are skipped, so places can shift: if index 1 of 3 fails,
    // the library's index 2 lands in place 1.
    if (m_table.GetAdapterNameHandler(i, szName) != HBA_STATUS_OK) continue;
    const HBA_HANDLE hAdapter = pfnOpen(szName);
    if (hAdapter != 0) m_vecAdapters.emplace_back(szName, hAdapter);
  }
  if (m_vecAdapters.empty()) {
    strError = "the vendor library opened no adapter";
    return false;
  }
  return true;
}

}  // namespace fcoebench
