// CTovFcoeHBA: construction, the adapter handle, and the fabric, port,
// target, LUN and VLAN lists.
#include "model/FcoeHBA.h"

#include <algorithm>
#include <mutex>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "hbaapi/HBAAPIInt.h"
#include "model/FcoeFabric.h"
#include "model/FcoeLUN.h"
#include "model/FcoePort.h"
#include "model/FcoeTarget.h"
#include "model/FcoeVLAN.h"
#include "model/VendorListReader.h"

namespace {

using FabricList = std::vector<std::shared_ptr<CTovFcoeFabric>>;
using VLANList = std::vector<std::shared_ptr<CTovFcoeVLAN>>;
using LUNList = std::vector<std::shared_ptr<CTovFcoeLUN>>;

// Characters of the device path handed to the vendor library, terminator
// included.
constexpr size_t kDevicePathChars = 260;

template <typename List>
bool ReadList(CacheCollection& cache, std::uint32_t dwKey, List& vecOut) {
  std::shared_ptr<void> spValue;
  if (!cache.Get(dwKey, spValue)) {
    return false;
  }
  if (spValue) {
    vecOut = *std::static_pointer_cast<List>(spValue);
  } else {
    vecOut.clear();
  }
  return true;
}

}  // namespace

CTovFcoeHBA::CTovFcoeHBA(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo)
    : CTovFcoeObject(pHBAAPI, strAdapterName, strAdapterInfo, 0) {
  {
    std::lock_guard lock(m_cs);
    OpenLocked();
  }
  SetupCache();
}

CTovFcoeHBA::~CTovFcoeHBA() {
  CTovTraceScope scope(L"CTovFcoeHBA::~CTovFcoeHBA");
  std::lock_guard lock(m_cs);
  if (m_hAdapter != 0 && m_pHBAAPI != nullptr) {
    m_pHBAAPI->CloseAdapHandle(&m_hAdapter);
  }
}

void CTovFcoeHBA::SetupCache() {
  CTovTraceScope scope(L"CTovFcoeHBA::SetupCache");
  m_spCache->Register(kKeyRecord, kRefreshPeriodMs, RefreshRecord);
  m_spCache->Register(kKeyFabrics, kRefreshPeriodMs, RefreshFabrics);
  m_spCache->Register(kKeyVLANs, kRefreshPeriodMs, RefreshVLANs);
  m_spCache->Register(kKeyLUNs, kRefreshPeriodMs, RefreshLUNs);
}

HBA_HANDLE CTovFcoeHBA::Open() {
  std::lock_guard lock(m_cs);
  return OpenLocked();
}

HBA_HANDLE CTovFcoeHBA::OpenLocked() {
  // An open handle is kept: the child objects and the calls of other
  // threads use it without this object's lock, so closing it here would
  // fail their library calls (unknown handle) while they run.
  if (m_hAdapter != 0) {
    return m_hAdapter;
  }
  std::wstring strPath = L"\\DEVICE\\" + m_strName.Str();
  if (strPath.size() >= kDevicePathChars) {
    strPath.resize(kDevicePathChars - 1);
  }
  wchar_t szHbaName[CHBAAPIInt::kAdapterNameChars] = {};
  HBA_HANDLE hAdapter = 0;
  if (m_pHBAAPI != nullptr && m_pHBAAPI->InitHBAAPIMod(strPath.c_str(), true, szHbaName) &&
      m_pHBAAPI->GetAdapterHandle(szHbaName, &hAdapter)) {
    m_strHbaName = szHbaName;
    m_hAdapter = hAdapter;
  }
  m_bOpened = 1;
  // Fabrics cached while no handle was open (and the LUNs gathered over
  // them) carry handle 0: have them rebuilt with the new one.
  if (m_hAdapter != 0) {
    m_spCache->Invalidate(kKeyFabrics);
    m_spCache->Invalidate(kKeyLUNs);
  }
  return m_hAdapter;
}

HBA_HANDLE CTovFcoeHBA::CurrentHandle() {
  std::lock_guard lock(m_cs);
  return m_hAdapter;
}

bool CTovFcoeHBA::GetFabrics(std::vector<std::shared_ptr<CTovFcoeFabric>>& vecFabrics) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeHBA::GetFabrics", &bResult);
  bResult = ReadList(*m_spCache, kKeyFabrics, vecFabrics);
  return bResult;
}

bool CTovFcoeHBA::RefreshFabrics(void* pOwner, std::shared_ptr<void>& spValue) {
  if (pOwner == nullptr) {
    return false;
  }
  auto spFabrics = std::make_shared<FabricList>();
  static_cast<CTovFcoeHBA*>(pOwner)->GetFabrics_HBA(*spFabrics);
  spValue = spFabrics;
  return true;
}

bool CTovFcoeHBA::GetFabrics_HBA(std::vector<std::shared_ptr<CTovFcoeFabric>>& vecFabrics) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeHBA::GetFabrics_HBA", &bResult);
  std::lock_guard lock(m_cs);
  vecFabrics.clear();
  const HBA_HANDLE hAdapter = OpenLocked();
  if (m_pHBAAPI == nullptr) {
    return bResult;
  }
  const int nCount = m_pHBAAPI->GetPortsCount(hAdapter);
  if (nCount < 1) {
    return bResult = true;
  }
  // The count comes from the library; a buffer beyond any real adapter is
  // not allocated.
  if (static_cast<DWORD>(nCount) > tov::model::kMaxVendorListEntries) {
    g_TovDebug.Print(L"the library reports %d ports - the port list is not read", nCount);
    return bResult;
  }
  const DWORD dwCapacity = static_cast<DWORD>(nCount);
  auto buffer = tov::model::AllocateVendorList<KAVEL_PORT_LIST>(KAVEL_PORT_LIST_BYTES(dwCapacity));
  if (!buffer.spBytes) {
    return bResult;
  }
  KAVEL_PORT_LIST* pList = buffer.List();
  pList->dwNumberOfEntries = dwCapacity;
  DWORD dwEntries = 0;
  if (!m_pHBAAPI->GetPorts(hAdapter, pList, dwEntries)) {
    return bResult;
  }
  dwEntries = std::min(dwEntries, dwCapacity);

  std::shared_ptr<CTovFcoeFabric> spPhysical;
  std::shared_ptr<CTovFcoeFabric> spVirtual;
  for (DWORD i = 0; i < dwEntries && !(spPhysical && spVirtual); ++i) {
    const HBA_UINT8 bType = pList->Entries[i].bPortType;
    if (bType == KAVEL_PORT_TYPE_PHYSICAL && !spPhysical) {
      spPhysical = std::make_shared<CTovFcoeFabric>(m_pHBAAPI, m_strName, m_strAdapterInfo, hAdapter, pList, dwEntries,
                                                    CTovFcoeFabric::kKindPhysical);
    } else if ((bType == KAVEL_PORT_TYPE_VIRTUAL || bType == KAVEL_PORT_TYPE_VIRTUAL_CREATED) && !spVirtual) {
      spVirtual = std::make_shared<CTovFcoeFabric>(m_pHBAAPI, m_strName, m_strAdapterInfo, hAdapter, pList, dwEntries,
                                                   CTovFcoeFabric::kKindVirtual);
    }
  }
  for (auto& spFabric : {spPhysical, spVirtual}) {
    if (spFabric) {
      vecFabrics.push_back(spFabric);
    }
  }
  return bResult = true;
}

bool CTovFcoeHBA::GetPorts(std::vector<std::shared_ptr<CTovFcoePort>>& vecPorts) {
  FabricList vecFabrics;
  if (!GetFabrics(vecFabrics)) {
    return false;
  }
  for (const auto& spFabric : vecFabrics) {
    spFabric->GetPorts(vecPorts);
  }
  return true;
}

bool CTovFcoeHBA::GetTargets(std::vector<std::shared_ptr<CTovFcoeTarget>>& vecTargets) {
  FabricList vecFabrics;
  if (!GetFabrics(vecFabrics)) {
    return false;
  }
  for (const auto& spFabric : vecFabrics) {
    spFabric->GetTargets(vecTargets);
  }
  return true;
}

bool CTovFcoeHBA::GetLUNs(std::vector<std::shared_ptr<CTovFcoeLUN>>& vecLUNs) {
  return ReadList(*m_spCache, kKeyLUNs, vecLUNs);
}

bool CTovFcoeHBA::RefreshLUNs(void* pOwner, std::shared_ptr<void>& spValue) {
  if (pOwner == nullptr) {
    return false;
  }
  auto spLUNs = std::make_shared<LUNList>();
  static_cast<CTovFcoeHBA*>(pOwner)->GetLUNs_HBA(*spLUNs);
  spValue = spLUNs;
  return true;
}

bool CTovFcoeHBA::GetLUNs_HBA(std::vector<std::shared_ptr<CTovFcoeLUN>>& vecLUNs) {
  FabricList vecFabrics;
  if (!GetFabrics(vecFabrics)) {
    return false;
  }
  for (const auto& spFabric : vecFabrics) {
    spFabric->GetLUNs(vecLUNs);
  }
  return true;
}

bool CTovFcoeHBA::GetVLANs(std::vector<std::shared_ptr<CTovFcoeVLAN>>& vecVLANs) {
  return ReadList(*m_spCache, kKeyVLANs, vecVLANs);
}

bool CTovFcoeHBA::RefreshVLANs(void* pOwner, std::shared_ptr<void>& spValue) {
  if (pOwner == nullptr) {
    return false;
  }
  auto spVLANs = std::make_shared<VLANList>();
  static_cast<CTovFcoeHBA*>(pOwner)->GetVLANs_HBA(*spVLANs);
  spValue = spVLANs;
  return true;
}

bool CTovFcoeHBA::GetVLANs_HBA(std::vector<std::shared_ptr<CTovFcoeVLAN>>& vecVLANs) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeHBA::GetVLANs_HBA", &bResult);
  std::lock_guard lock(m_cs);
  vecVLANs.clear();
  const HBA_HANDLE hAdapter = OpenLocked();
  std::vector<KAVEL_VLAN_ENTRY> vecEntries;
  bResult = CTovFcoeVLAN::GetVlansList_HBA(m_pHBAAPI, hAdapter, vecEntries);
  for (KAVEL_VLAN_ENTRY dwEntry : vecEntries) {
    vecVLANs.push_back(std::make_shared<CTovFcoeVLAN>(m_pHBAAPI, m_strName, m_strAdapterInfo, hAdapter, dwEntry));
  }
  return bResult;
}

bool CTovFcoeHBA::RefreshTargets() {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeHBA::RefreshTargets", &bResult);
  if (m_pHBAAPI != nullptr && m_pHBAAPI->RefreshTargetInfo(CurrentHandle())) {
    g_TovDebug.Print(L"CTovFcoeHBA::RefreshTargetInfo - successful");
    bResult = true;
  }
  return bResult;
}

void CTovFcoeHBA::InvalidateCaches() {
  std::lock_guard lock(m_cs);
  for (std::uint32_t dwKey : {kKeyRecord, kKeyFabrics, kKeyVLANs, kKeyLUNs}) {
    m_spCache->Invalidate(dwKey);
  }
}
