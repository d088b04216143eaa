#include "model/FcoePort.h"

#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "model/FcoeTarget.h"
#include "model/ObjectReuse.h"
#include "model/TargetListCache.h"

namespace {

constexpr unsigned int kTextPhysicalPort = 1156;
constexpr unsigned int kTextVirtualPort = 1157;

using TargetList = std::vector<std::shared_ptr<CTovFcoeTarget>>;

}  // namespace

CTovFcoePort::CTovFcoePort(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
                           HBA_HANDLE hAdapter, const CTovString& strFabricName, const KAVEL_PORT_ENTRY& entry,
                           std::shared_ptr<CTovFcpMapping> spFcpMapping,
                           std::shared_ptr<CTovTargetListCache> spTargetList)
    : CTovFcoeObject(pHBAAPI, strAdapterName, strAdapterInfo, hAdapter),
      m_strFabricName(strFabricName),
      m_entry(entry),
      m_spFcpMapping(std::move(spFcpMapping)),
      m_spTargetList(std::move(spTargetList)) {
  CTovTraceScope scope(L"CTovFcoePort::CTovFcoePort");
  std::lock_guard lock(m_cs);
  SetupPort(entry);
  SetupCache();
}

CTovFcoePort::~CTovFcoePort() { CTovTraceScope scope(L"CTovFcoePort::~CTovFcoePort"); }

void CTovFcoePort::SetupPort(const KAVEL_PORT_ENTRY& entry) {
  CTovTraceScope scope(L"CTovFcoePort::SetupPort");
  auto spRecord = std::make_shared<TOV_FCOE_PORT>();
  FormatWWN(entry.wwn1.wwn, spRecord->strWWN1);
  // SeesTarget matches target entries against this second WWN, and MakeTarget passes it on as the
  // target's local port.
  FormatWWN(entry.wwn2.wwn, spRecord->strWWN2);
  spRecord->dwPortType = entry.bPortType;
  // Every type other than physical gets the virtual text, created virtual ports included;
  // dwPortType keeps the exact value.
  spRecord->strPortType.LoadCommonResString(entry.bPortType == KAVEL_PORT_TYPE_PHYSICAL ? kTextPhysicalPort
                                                                                        : kTextVirtualPort);
  spRecord->dwValueA = entry.dwValueA;
  spRecord->dwValueB = entry.dwValueB;
  spRecord->strAdapterName = m_strName;
  spRecord->strAdapterInfo = m_strAdapterInfo;
  FormatWWN(entry.wwnFabric1.wwn, spRecord->strFabricWWN);
  spRecord->strFabricName = m_strFabricName;
  m_spCache->RegisterValue(kKeyRecord, spRecord);
}

void CTovFcoePort::SetupCache() {
  CTovTraceScope scope(L"CTovFcoePort::SetupCache");
  m_spCache->Register(kKeyTargets, kTargetsPeriodMs, &CTovFcoePort::GetTargets_HBA);
}

bool CTovFcoePort::Get(TOV_FCOE_PORT& record) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoePort::Get", &bResult);
  const std::shared_ptr<TOV_FCOE_PORT> spValue = CachedValue<TOV_FCOE_PORT>(kKeyRecord);
  if (!spValue) {
    return bResult;
  }
  record = *spValue;
  bResult = true;
  return bResult;
}

bool CTovFcoePort::GetTargets(std::vector<std::shared_ptr<CTovFcoeTarget>>& vecTargets) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoePort::GetTargets", &bResult);
  const std::shared_ptr<TargetList> spValue = CachedValue<TargetList>(kKeyTargets);
  if (!spValue) {
    return bResult;
  }
  const auto& targets = *spValue;
  // Appends, so one vector can gather the targets of several ports; a caller that wants only this
  // port's must pass it empty. The objects are shared with the cache, not copied.
  vecTargets.insert(vecTargets.end(), targets.begin(), targets.end());
  bResult = true;
  return bResult;
}

bool CTovFcoePort::BuiltFrom(const KAVEL_PORT_ENTRY& entry, const CTovString& strFabricName, HBA_HANDLE hAdapter,
                             const std::shared_ptr<CTovFcpMapping>& spFcpMapping) const {
  // Set at construction and never changed, so read without the lock.
  static_assert(std::has_unique_object_representations_v<KAVEL_PORT_ENTRY>, "entries compare byte for byte");
  // The mapping is compared by identity: a port built with another mapping object does not match,
  // even if both hold the same entries. The byte comparison is valid because the assertion above
  // rules out padding.
  return m_hAdapter == hAdapter && m_spFcpMapping == spFcpMapping && m_strFabricName == strFabricName &&
         std::memcmp(&m_entry, &entry, sizeof entry) == 0;
}

// With two created virtual ports of the same WWN and dwValueB 1 and 2, an entry whose dwValue is 2
// belongs to the second alone. For other port types dwValue is not looked at.
bool CTovFcoePort::SeesTarget(const TOV_FCOE_PORT& record, const KAVEL_TARGET_ENTRY& entry) {
  CTovString strLocalPort;
  FormatWWN(entry.wwnLocalPort.wwn, strLocalPort);
  if (!(strLocalPort == record.strWWN2) || entry.bPortType != record.dwPortType) {
    return false;
  }
  // Created virtual ports may share a WWN text; their index tells them apart.
  return entry.bPortType != KAVEL_PORT_TYPE_VIRTUAL_CREATED || entry.dwValue == record.dwValueB;
}

// Runs under the port's m_cs (the cache's lock).
bool CTovFcoePort::GetTargets_HBA(void* pOwner, std::shared_ptr<void>& spValue) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoePort::GetTargets_HBA", &bResult);
  auto* pPort = static_cast<CTovFcoePort*>(pOwner);
  TOV_FCOE_PORT record;
  if (pPort == nullptr || !pPort->Get(record)) {
    return bResult;
  }
  std::shared_ptr<const std::vector<KAVEL_TARGET_ENTRY>> spEntries;
  if (pPort->m_spTargetList != nullptr) {
    if (!pPort->m_spTargetList->Entries(pPort->m_hAdapter, spEntries)) {
      return bResult;
    }
  } else {
    auto spOwn = std::make_shared<std::vector<KAVEL_TARGET_ENTRY>>();
    if (!CTovFcoeTarget::GetTargetsList_HBA(pPort->m_pHBAAPI, pPort->m_hAdapter, *spOwn)) {
      return bResult;
    }
    spEntries = std::move(spOwn);
  }
  const std::vector<KAVEL_TARGET_ENTRY>& vecEntries = *spEntries;
  const auto* pPrevious = static_cast<const TargetList*>(spValue.get());
  auto spTargets = std::make_shared<TargetList>();
  // Filled for one entry after the other, its strings in place.
  TOV_FCOE_TARGET target;
  size_t nNext = 0;
  for (const KAVEL_TARGET_ENTRY& entry : vecEntries) {
    // Equal bytes are what equal WWN texts mean; only the entries of this
    // port go on to the text comparison.
    if (std::memcmp(entry.wwnLocalPort.wwn, pPort->m_entry.wwn2.wwn, sizeof entry.wwnLocalPort.wwn) != 0) {
      continue;
    }
    if (!SeesTarget(record, entry)) {
      continue;
    }
    std::shared_ptr<CTovFcoeTarget> spTarget = pPort->MakeTarget(record, entry, pPrevious, nNext, target);
    if (!spTarget) {
      // Its INQUIRY went to a handle the library dropped: the target did
      // not answer at all, and the list is read again once the adapter is
      // open again.
      g_TovDebug.Print(L"CTovFcoePort::GetTargets_HBA the library no longer knows handle %d - the targets are not read",
                       static_cast<int>(pPort->m_hAdapter));
      return bResult;
    }
    spTargets->push_back(std::move(spTarget));
  }
  spValue = spTargets;
  bResult = true;
  return bResult;
}

std::shared_ptr<CTovFcoeTarget> CTovFcoePort::MakeTarget(const TOV_FCOE_PORT& record, const KAVEL_TARGET_ENTRY& entry,
                                                         const TargetList* pPrevious, size_t& nNext,
                                                         TOV_FCOE_TARGET& target) {
  if (!CTovFcoeTarget::ReadRecord(m_pHBAAPI, m_hAdapter, m_strName, m_strAdapterInfo, m_strFabricName, record.strWWN2,
                                  entry, target)) {
    return nullptr;
  }
  // A target that reads the same again stays, with its cached LUN list.
  std::shared_ptr<CTovFcoeTarget> spTarget = tov::model::FindKept(pPrevious, nNext, [&](CTovFcoeTarget& old) {
    return old.BuiltFrom(entry, m_hAdapter, m_spFcpMapping) && old.HasRecord(target);
  });
  if (spTarget) {
    return spTarget;
  }
  return std::make_shared<CTovFcoeTarget>(m_pHBAAPI, m_strName, m_strAdapterInfo, m_hAdapter, m_strFabricName,
                                          record.strWWN2, entry, m_spFcpMapping, std::move(target));
}
