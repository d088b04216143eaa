#include "model/FcoeFabric.h"

#include <algorithm>
#include <mutex>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "model/FcoePort.h"
#include "model/FcoeTarget.h"
#include "model/ObjectReuse.h"

namespace {

constexpr std::uint32_t kKeyRecord = 12;
constexpr std::uint32_t kKeyPorts = 19;

constexpr unsigned int kTextFabricName = 1142;
constexpr unsigned int kTextNpivFabricName = 1143;
constexpr unsigned int kTextKindPhysical = 1154;
constexpr unsigned int kTextKindVirtual = 1155;

using PortList = std::vector<std::shared_ptr<CTovFcoePort>>;

CTovString Text(unsigned int uId) {
  CTovString str;
  str.LoadCommonResString(uId);
  return str;
}

}  // namespace

CTovFcoeFabric::CTovFcoeFabric(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
                               HBA_HANDLE hAdapter, const KAVEL_PORT_LIST* pPortList, DWORD dwNoOfEntries, DWORD dwKind,
                               std::shared_ptr<CTovFcpMapping> spFcpMapping, CTovFcoeFabric* pPrevious)
    : CTovFcoeObject(pHBAAPI, strAdapterName, strAdapterInfo, hAdapter), m_dwKind(dwKind) {
  std::lock_guard lock(m_cs);
  m_bOpened = 1;

  auto spRecord = std::make_shared<TOV_FCOE_FABRIC>();
  spRecord->dwKind = dwKind;
  spRecord->strKind = Text(dwKind == kKindPhysical ? kTextKindPhysical : kTextKindVirtual);
  spRecord->strAdapterName = strAdapterName;
  spRecord->strAdapterInfo = strAdapterInfo;

  std::shared_ptr<PortList> spPrevious;
  if (pPrevious != nullptr && pPrevious->m_dwKind == dwKind) {
    spPrevious = pPrevious->CachedValue<PortList>(kKeyPorts);
    m_spTargetList = pPrevious->m_spTargetList;
  }
  if (!m_spTargetList) {
    m_spTargetList = std::make_shared<CTovTargetListCache>(pHBAAPI);
  }
  size_t nNext = 0;
  auto spPorts = std::make_shared<PortList>();
  const DWORD dwEntries = pPortList == nullptr ? 0 : std::min<DWORD>(dwNoOfEntries, pPortList->dwNumberOfEntries);
  for (DWORD i = 0; i < dwEntries; ++i) {
    const KAVEL_PORT_ENTRY& entry = pPortList->Entries[i];
    if (!BelongsToKind(entry.bPortType, dwKind)) {
      continue;
    }
    if (spRecord->strName.IsEmpty()) {
      TakeIdentity(entry, dwKind, *spRecord);
    }
    // A port's record follows from its entry and its fabric's name alone:
    // with both unchanged the port stays, with the targets it has cached.
    std::shared_ptr<CTovFcoePort> spPort = tov::model::FindKept(spPrevious.get(), nNext, [&](const CTovFcoePort& old) {
      return old.BuiltFrom(entry, spRecord->strName, hAdapter, spFcpMapping);
    });
    if (!spPort) {
      spPort = std::make_shared<CTovFcoePort>(pHBAAPI, strAdapterName, strAdapterInfo, hAdapter, spRecord->strName,
                                              entry, spFcpMapping, m_spTargetList);
    }
    spPorts->push_back(std::move(spPort));
  }
  m_spCache->RegisterValue(kKeyPorts, spPorts);
  m_spCache->RegisterValue(kKeyRecord, spRecord);
}

CTovFcoeFabric::~CTovFcoeFabric() { CTovTraceScope scope(L"CTovFcoeFabric::~CTovFcoeFabric"); }

bool CTovFcoeFabric::BelongsToKind(HBA_UINT8 bPortType, DWORD dwKind) {
  if (dwKind == kKindPhysical) {
    return bPortType == KAVEL_PORT_TYPE_PHYSICAL || bPortType == KAVEL_PORT_TYPE_PHYSICAL_NOFABRIC;
  }
  // A kind other than the two known ones matches no port type.
  return dwKind == kKindVirtual &&
         (bPortType == KAVEL_PORT_TYPE_VIRTUAL || bPortType == KAVEL_PORT_TYPE_VIRTUAL_CREATED);
}

// Only the name depends on the login; the WWN texts and numbers are copied even when the name
// stays empty, and a later call overwrites them.
void CTovFcoeFabric::TakeIdentity(const KAVEL_PORT_ENTRY& entry, DWORD dwKind, TOV_FCOE_FABRIC& record) {
  // A physical port names its fabric only once it has logged in to it.
  const bool bNamed =
      dwKind == kKindVirtual || (entry.dwFabricValue != 0 && entry.bPortType == KAVEL_PORT_TYPE_PHYSICAL);
  record.strName = L"";
  if (bNamed) {
    record.strName.FormatString(Text(dwKind == kKindVirtual ? kTextNpivFabricName : kTextFabricName),
                                static_cast<unsigned int>(entry.wFabricNumber));
  }
  FormatWWN(entry.wwnFabric1.wwn, record.strFabricWWN1);
  FormatWWN(entry.wwnFabric2.wwn, record.strFabricWWN2);
  FormatWWN(entry.wwnFabric3.wwn, record.strFabricWWN3);
  record.dwFabricValue = entry.dwFabricValue;
  record.dwFabricFlag = entry.bFabricFlag;
  record.dwFabricNumber = entry.wFabricNumber;
}

bool CTovFcoeFabric::Get(TOV_FCOE_FABRIC& record) {
  const std::shared_ptr<TOV_FCOE_FABRIC> spValue = CachedValue<TOV_FCOE_FABRIC>(kKeyRecord);
  if (!spValue) {
    return false;
  }
  // The caller gets a copy and can change it without touching the cached record.
  record = *spValue;
  return true;
}

bool CTovFcoeFabric::GetPorts(std::vector<std::shared_ptr<CTovFcoePort>>& vecPorts) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeFabric::GetPorts", &bResult);
  const std::shared_ptr<PortList> spValue = CachedValue<PortList>(kKeyPorts);
  if (!spValue) {
    return bResult;
  }
  const auto& ports = *spValue;
  // The pointers are copied but the port objects are shared, so a port stays alive for the caller
  // even after its fabric has been replaced.
  vecPorts.insert(vecPorts.end(), ports.begin(), ports.end());
  bResult = true;
  return bResult;
}

bool CTovFcoeFabric::GetTargets(std::vector<std::shared_ptr<CTovFcoeTarget>>& vecTargets) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeFabric::GetTargets", &bResult);
  PortList ports;
  if (!GetPorts(ports)) {
    return bResult;
  }
  // A fabric without ports is a success that appends nothing.
  bResult = true;
  for (const auto& spPort : ports) {
    // The call stands before the && so that every port is asked even after one has failed; the
    // other way round, the first failure would skip the rest.
    bResult = spPort->GetTargets(vecTargets) && bResult;
  }
  return bResult;
}

bool CTovFcoeFabric::GetLUNs(std::vector<std::shared_ptr<CTovFcoeLUN>>& vecLUNs) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeFabric::GetLUNs", &bResult);
  std::vector<std::shared_ptr<CTovFcoeTarget>> targets;
  // A false result does not end the work: the LUNs of the targets that were found are still
  // gathered, and the failure is kept in the result.
  bResult = GetTargets(targets);
  for (const auto& spTarget : targets) {
    bResult = spTarget->GetLUNs(vecLUNs) && bResult;
  }
  return bResult;
}
