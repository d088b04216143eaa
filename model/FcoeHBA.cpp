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

using VLANList = std::vector<std::shared_ptr<CTovFcoeVLAN>>;
using LUNList = std::vector<std::shared_ptr<CTovFcoeLUN>>;

// Characters of the device path handed to the vendor library, terminator
// included.
constexpr size_t kDevicePathChars = 260;

// Copies the cached list, so a later refresh does not change what the caller holds. The cast is
// unchecked, so List must be the very type that the refresh function stored under dwKey. A failed
// read leaves vecOut alone, while a successful one without a value empties it.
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

// Only this object closes the handle; the fabrics and their children hold a copy of its number.
CTovFcoeHBA::~CTovFcoeHBA() {
  CTovTraceScope scope(L"CTovFcoeHBA::~CTovFcoeHBA");
  std::lock_guard lock(m_cs);
  if (m_hAdapter != 0 && m_pHBAAPI != nullptr) {
    m_pHBAAPI->CloseAdapHandle(&m_hAdapter);
  }
}

// Ties each key to the static function that refills it. The getters only ask the cache, and the
// refresh functions lead back through the owner pointer to the _HBA methods, which do the reading.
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
  m_bKeepChildren = false;
  // Fabrics cached while no handle was open (and the LUNs gathered over
  // them) carry handle 0: have them rebuilt with the new one. The mapping
  // is read again too: the library may give the new handle the number of
  // the old one, so the number does not tell it was read before.
  if (m_hAdapter != 0) {
    m_spCache->Invalidate(kKeyFabrics);
    m_spCache->Invalidate(kKeyLUNs);
    m_spFcpMapping->Invalidate();
  }
  return m_hAdapter;
}

HBA_HANDLE CTovFcoeHBA::CurrentHandle() {
  std::lock_guard lock(m_cs);
  return m_hAdapter;
}

// Runs fnCall with the current handle and, if the library rejects that handle as invalid, once
// more with a reopened one. fnCall can therefore run twice and must not leave results of a failed
// first run behind. Callers may already hold m_cs while the helpers lock it again, so the mutex
// has to be recursive.
bool CTovFcoeHBA::WithHandle(const std::function<bool(HBA_HANDLE)>& fnCall) {
  HBA_HANDLE hAdapter = CurrentHandle();
  // An invalid-handle status left by an earlier call would otherwise cause a reopening that this
  // call gave no reason for.
  CHBAAPIInt::ClearLastStatus();
  if (fnCall(hAdapter)) {
    return true;
  }
  // Handle 0 was never open, so there is nothing to recover; any other status is an ordinary
  // failure that a new handle would not cure.
  if (hAdapter == 0 || CHBAAPIInt::LastStatus() != HBA_STATUS_ERROR_INVALID_HANDLE) {
    return false;
  }
  hAdapter = RecoverHandle(hAdapter);
  if (hAdapter == 0) {
    return false;
  }
  CHBAAPIInt::ClearLastStatus();
  return fnCall(hAdapter);
}

// Replaces the handle only if it is still the one the caller failed with. When two threads fail on
// handle 5 and the first has reopened it as 6, the second finds 6, closes nothing and returns it.
// The result is 0 when the adapter could not be opened again.
HBA_HANDLE CTovFcoeHBA::RecoverHandle(HBA_HANDLE hStale) {
  std::lock_guard lock(m_cs);
  if (hStale != 0 && m_hAdapter == hStale && m_pHBAAPI != nullptr) {
    g_TovDebug.Print(
        L"CTovFcoeHBA::RecoverHandle the library no longer knows handle %d of %s - opening the adapter again",
        static_cast<int>(hStale), static_cast<const wchar_t*>(m_strName));
    // Closed before the new one is opened: a library that numbers its
    // handles anew may hand out the same number again.
    m_pHBAAPI->CloseAdapHandle(&m_hAdapter);
    // This opens anew only once the close has set m_hAdapter to 0, because OpenLocked returns a
    // non-zero handle as it is.
    OpenLocked();
  }
  // Children built on the stale handle go with the lists that hold them.
  m_bKeepChildren = false;
  // Done even when another thread has already replaced the handle, since a list read meanwhile may
  // still hold objects with the stale one.
  for (std::uint32_t dwKey : {kKeyRecord, kKeyFabrics, kKeyVLANs, kKeyLUNs}) {
    m_spCache->Invalidate(dwKey);
  }
  return m_hAdapter;
}

bool CTovFcoeHBA::GatherOverFabrics(const std::function<bool(const FabricList&)>& fnGather) {
  for (int nRun = 0;; ++nRun) {
    FabricList vecFabrics;
    if (!GetFabrics(vecFabrics)) {
      return false;
    }
    // Counted, not the last status: the walk goes on over the other
    // targets and fabrics after the one whose command was refused.
    const std::uint64_t ullRefused = CHBAAPIInt::InvalidHandleAnswers();
    if (fnGather(vecFabrics)) {
      return true;
    }
    if (nRun > 0 || vecFabrics.empty() || CHBAAPIInt::InvalidHandleAnswers() == ullRefused) {
      return false;
    }
    RecoverHandle(vecFabrics.front()->m_hAdapter);
  }
}

bool CTovFcoeHBA::GetFabrics(std::vector<std::shared_ptr<CTovFcoeFabric>>& vecFabrics) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeHBA::GetFabrics", &bResult);
  bResult = ReadList(*m_spCache, kKeyFabrics, vecFabrics);
  return bResult;
}

// On entry spValue is the list being replaced, from which unchanged ports can be kept. It is
// overwritten only after a successful read.
bool CTovFcoeHBA::RefreshFabrics(void* pOwner, std::shared_ptr<void>& spValue) {
  if (pOwner == nullptr) {
    return false;
  }
  auto spFabrics = std::make_shared<FabricList>();
  if (!static_cast<CTovFcoeHBA*>(pOwner)->GetFabrics_HBA(*spFabrics, static_cast<const FabricList*>(spValue.get()))) {
    return false;
  }
  spValue = spFabrics;
  return true;
}

bool CTovFcoeHBA::GetFabrics_HBA(std::vector<std::shared_ptr<CTovFcoeFabric>>& vecFabrics,
                                 const FabricList* pPrevious) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeHBA::GetFabrics_HBA", &bResult);
  std::lock_guard lock(m_cs);
  vecFabrics.clear();
  OpenLocked();
  // ReadPortList uses the pointer without a check, so a missing library has to end here.
  if (m_pHBAAPI == nullptr) {
    return bResult;
  }
  // m_bKeepChildren is read inside the lambda, at each run. If WithHandle recovers the handle in
  // between, the flag has become false and the second run builds every port anew, even if the
  // library gives out the same handle number again.
  bResult = WithHandle(
      [&](HBA_HANDLE hAdapter) { return BuildFabrics(hAdapter, vecFabrics, m_bKeepChildren ? pPrevious : nullptr); });
  // The next refresh may keep ports only if this one succeeded with an open handle.
  m_bKeepChildren = bResult && m_hAdapter != 0;
  return bResult;
}

// Fills buffer with the port entries and sets dwEntries to the number that can be used. No ports
// is a success with dwEntries 0 and possibly no buffer, so the caller must test the count before
// it uses the list.
bool CTovFcoeHBA::ReadPortList(HBA_HANDLE hAdapter, tov::model::VendorListBuffer<KAVEL_PORT_LIST>& buffer,
                               DWORD& dwEntries) {
  dwEntries = 0;
  DWORD dwCount = 0;
  if (!m_pHBAAPI->GetPortsCount(hAdapter, dwCount)) {
    return false;
  }
  // The count and the list are two calls: another process may add ports in
  // between, and the list then does not fit the count read before it.
  for (int nRead = 0; dwCount != 0; ++nRead) {
    // Checked before the size is computed and allocated, and again for each larger count the
    // library asks for.
    if (dwCount > tov::model::kMaxVendorListEntries) {
      g_TovDebug.Print(L"the library reports %u ports - the port list is not read", dwCount);
      return false;
    }
    if (nRead >= tov::model::kMaxVendorListReads) {
      g_TovDebug.Print(L"the port list still did not fit after %d reads - it is not read",
                       tov::model::kMaxVendorListReads);
      return false;
    }
    buffer = tov::model::AllocateVendorList<KAVEL_PORT_LIST>(KAVEL_PORT_LIST_BYTES(dwCount));
    if (!buffer.spBytes) {
      return false;
    }
    KAVEL_PORT_LIST* pList = buffer.List();
    // Tells the library how many entries the buffer has room for.
    pList->dwNumberOfEntries = dwCount;
    DWORD dwNeeded = 0;
    if (m_pHBAAPI->GetPorts(hAdapter, pList, dwNeeded)) {
      // The library may report more entries than were allocated; reading beyond dwCount would
      // leave the buffer.
      dwEntries = std::min(dwNeeded, dwCount);
      break;
    }
    // With no needed count the failure is not about size, and a larger buffer would not help.
    // Otherwise the loop goes on with the new count: 2 ports counted but 3 needed means a second
    // read with room for 3.
    if (dwNeeded == 0) {
      return false;
    }
    dwCount = dwNeeded;
  }
  if (dwEntries == 0) {
    return true;
  }
  // A library that overstates its count leaves zero-filled entries behind.
  std::vector<KAVEL_PORT_ENTRY> vecEntries(buffer.List()->Entries, buffer.List()->Entries + dwEntries);
  tov::model::DropUnnamedEntries(
      vecEntries, [](const KAVEL_PORT_ENTRY& entry) -> const HBA_WWN& { return entry.wwn2; },
      L"CTovFcoeHBA::GetFabrics_HBA");
  std::copy(vecEntries.begin(), vecEntries.end(), buffer.List()->Entries);
  // The remaining entries now stand at the front of the buffer, but the list's own count is not
  // adjusted here. Readers have to go by dwEntries.
  dwEntries = static_cast<DWORD>(vecEntries.size());
  return true;
}

// Makes at most one fabric of each kind. The loop only looks for the first port that calls for a
// kind, as each fabric's constructor then walks the whole list for its own ports.
bool CTovFcoeHBA::BuildFabrics(HBA_HANDLE hAdapter, FabricList& vecFabrics, const FabricList* pPrevious) {
  vecFabrics.clear();
  tov::model::VendorListBuffer<KAVEL_PORT_LIST> buffer;
  DWORD dwEntries = 0;
  if (!ReadPortList(hAdapter, buffer, dwEntries)) {
    return false;
  }
  // An adapter without ports gives an empty list and success, which the cache can keep; only a
  // failed read returns false.
  if (dwEntries == 0) {
    return true;
  }
  const KAVEL_PORT_LIST* pList = buffer.List();
  std::shared_ptr<CTovFcoeFabric> spPhysical;
  std::shared_ptr<CTovFcoeFabric> spVirtual;
  // The fabric of the same kind being replaced, if any.
  const auto Previous = [pPrevious](DWORD dwKind) -> CTovFcoeFabric* {
    if (pPrevious == nullptr) return nullptr;
    for (const auto& spFabric : *pPrevious) {
      if (spFabric && spFabric->m_dwKind == dwKind) return spFabric.get();
    }
    return nullptr;
  };
  for (DWORD i = 0; i < dwEntries && !(spPhysical && spVirtual); ++i) {
    const HBA_UINT8 bType = pList->Entries[i].bPortType;
    // Only this type brings a physical fabric into being. A port of the no-fabric type is taken
    // into one that exists, but alone it creates none.
    if (bType == KAVEL_PORT_TYPE_PHYSICAL && !spPhysical) {
      spPhysical = std::make_shared<CTovFcoeFabric>(m_pHBAAPI, m_strName, m_strAdapterInfo, hAdapter, pList, dwEntries,
                                                    CTovFcoeFabric::kKindPhysical, m_spFcpMapping,
                                                    Previous(CTovFcoeFabric::kKindPhysical));
    } else if ((bType == KAVEL_PORT_TYPE_VIRTUAL || bType == KAVEL_PORT_TYPE_VIRTUAL_CREATED) && !spVirtual) {
      spVirtual = std::make_shared<CTovFcoeFabric>(m_pHBAAPI, m_strName, m_strAdapterInfo, hAdapter, pList, dwEntries,
                                                   CTovFcoeFabric::kKindVirtual, m_spFcpMapping,
                                                   Previous(CTovFcoeFabric::kKindVirtual));
    }
  }
  // The physical fabric comes first, whatever the order of the ports in the list.
  for (auto& spFabric : {spPhysical, spVirtual}) {
    if (spFabric) {
      vecFabrics.push_back(spFabric);
    }
  }
  return true;
}

// Needs no handle recovery, because each fabric holds its ports as fixed values and makes no
// library call for them. The ports are appended to vecPorts, and those found before a failure stay
// there.
bool CTovFcoeHBA::GetPorts(std::vector<std::shared_ptr<CTovFcoePort>>& vecPorts) {
  FabricList vecFabrics;
  if (!GetFabrics(vecFabrics)) {
    return false;
  }
  bool bResult = true;
  for (const auto& spFabric : vecFabrics) {
    bResult = spFabric->GetPorts(vecPorts) && bResult;
  }
  return bResult;
}

bool CTovFcoeHBA::GetTargets(std::vector<std::shared_ptr<CTovFcoeTarget>>& vecTargets) {
  // Gathered apart from the caller's vector, so that neither a repeated run nor a failure leaves
  // partial or duplicate targets in it.
  std::vector<std::shared_ptr<CTovFcoeTarget>> vecGathered;
  const bool bResult = GatherOverFabrics([&](const FabricList& vecFabrics) {
    vecGathered.clear();
    bool bRead = true;
    for (const auto& spFabric : vecFabrics) {
      bRead = spFabric->GetTargets(vecGathered) && bRead;
    }
    return bRead;
  });
  if (bResult) {
    vecTargets.insert(vecTargets.end(), vecGathered.begin(), vecGathered.end());
  }
  return bResult;
}

bool CTovFcoeHBA::GetLUNs(std::vector<std::shared_ptr<CTovFcoeLUN>>& vecLUNs) {
  // Replaces the caller's vector, unlike GetPorts and GetTargets, which append to it.
  return ReadList(*m_spCache, kKeyLUNs, vecLUNs);
}

bool CTovFcoeHBA::RefreshLUNs(void* pOwner, std::shared_ptr<void>& spValue) {
  if (pOwner == nullptr) {
    return false;
  }
  auto spLUNs = std::make_shared<LUNList>();
  if (!static_cast<CTovFcoeHBA*>(pOwner)->GetLUNs_HBA(*spLUNs)) {
    return false;
  }
  // Reached only after a complete read, so a failed refresh leaves the previous list in spValue.
  spValue = spLUNs;
  return true;
}

bool CTovFcoeHBA::GetLUNs_HBA(std::vector<std::shared_ptr<CTovFcoeLUN>>& vecLUNs) {
  return GatherOverFabrics([&](const FabricList& vecFabrics) {
    // Drops what a first run gathered over the fabrics with the stale handle.
    vecLUNs.clear();
    bool bRead = true;
    for (const auto& spFabric : vecFabrics) {
      bRead = spFabric->GetLUNs(vecLUNs) && bRead;
    }
    return bRead;
  });
}

bool CTovFcoeHBA::GetVLANs(std::vector<std::shared_ptr<CTovFcoeVLAN>>& vecVLANs) {
  return ReadList(*m_spCache, kKeyVLANs, vecVLANs);
}

bool CTovFcoeHBA::RefreshVLANs(void* pOwner, std::shared_ptr<void>& spValue) {
  if (pOwner == nullptr) {
    return false;
  }
  auto spVLANs = std::make_shared<VLANList>();
  if (!static_cast<CTovFcoeHBA*>(pOwner)->GetVLANs_HBA(*spVLANs)) {
    return false;
  }
  spValue = spVLANs;
  return true;
}

bool CTovFcoeHBA::GetVLANs_HBA(std::vector<std::shared_ptr<CTovFcoeVLAN>>& vecVLANs) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeHBA::GetVLANs_HBA", &bResult);
  std::lock_guard lock(m_cs);
  vecVLANs.clear();
  OpenLocked();
  std::vector<KAVEL_VLAN_ENTRY> vecEntries;
  // The objects are made only after the entries have been read, so a first run that fails on a
  // stale handle adds nothing to vecVLANs, and each object gets the handle that worked.
  bResult = WithHandle([&](HBA_HANDLE hAdapter) {
    if (!CTovFcoeVLAN::GetVlansList_HBA(m_pHBAAPI, hAdapter, vecEntries)) {
      return false;
    }
    for (KAVEL_VLAN_ENTRY dwEntry : vecEntries) {
      vecVLANs.push_back(std::make_shared<CTovFcoeVLAN>(m_pHBAAPI, m_strName, m_strAdapterInfo, hAdapter, dwEntry));
    }
    return true;
  });
  return bResult;
}

// Asks the library to renew its own target information. The lists cached here are not dropped by a
// successful first call; that is the work of InvalidateCaches.
bool CTovFcoeHBA::RefreshTargets() {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeHBA::RefreshTargets", &bResult);
  if (m_pHBAAPI != nullptr && WithHandle([&](HBA_HANDLE hAdapter) { return m_pHBAAPI->RefreshTargetInfo(hAdapter); })) {
    g_TovDebug.Print(L"CTovFcoeHBA::RefreshTargetInfo - successful");
    bResult = true;
  }
  return bResult;
}

// The adapter handle stays open; only the lists and the mapping are forgotten, and each is read
// again when next asked for.
void CTovFcoeHBA::InvalidateCaches() {
  std::lock_guard lock(m_cs);
  // After a virtual-port change every list is read afresh at the next
  // query, down to the targets and LUNs: no object is kept with what it
  // cached before the change.
  m_bKeepChildren = false;
  for (std::uint32_t dwKey : {kKeyRecord, kKeyFabrics, kKeyVLANs, kKeyLUNs}) {
    m_spCache->Invalidate(dwKey);
  }
  // The mapping is shared by the targets of all fabrics and lies outside m_spCache, so dropping
  // the keys above does not reach it. Left alone, it could give newly built targets the state from
  // before the change.
  m_spFcpMapping->Invalidate();
}
