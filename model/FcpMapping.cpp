/*
 * Gives each target its own entries out of one shared read of the adapter's mapping. EntriesOf has
 * RefreshLocked renew the snapshot under the lock if needed, then searches it after unlocking.
 * That works because a published snapshot is never modified: a refresh builds a new one and swaps
 * the pointer, while Invalidate only drops the pointer, so a reader's copy stays whole.
 */
#include "model/FcpMapping.h"

#include <algorithm>
#include <cstring>

#include "model/FcoeLUN.h"
#include "platform/Clock.h"

CTovFcpMapping::CTovFcpMapping(CHBAAPIInt* pHBAAPI) : m_pHBAAPI(pHBAAPI) {}

CTovFcpMapping::TargetKey CTovFcpMapping::KeyOf(DWORD dwFcId, const HBA_WWN& wwnPort) {
  // The port WWN texts compared by NamesTarget are equal exactly when the
  // bytes are: every byte becomes two hexadecimal digits.
  std::uint64_t ullWwn = 0;
  std::memcpy(&ullWwn, wwnPort.wwn, sizeof ullWwn);
  return {dwFcId, ullWwn};
}

bool CTovFcpMapping::EntriesOf(HBA_HANDLE hAdapter, DWORD dwFcId, const HBA_WWN& wwnPort,
                               std::vector<HBA_FCPSCSIENTRY>& vecEntries) {
  vecEntries.clear();
  std::shared_ptr<const Snapshot> spSnapshot;
  {
    std::lock_guard lock(m_cs);
    if (!RefreshLocked(hAdapter)) {
      return false;
    }
    spSnapshot = m_spSnapshot;
  }
  const TargetKey key = KeyOf(dwFcId, wwnPort);
  const auto& vecByTarget = spSnapshot->vecByTarget;
  auto it =
      std::lower_bound(vecByTarget.begin(), vecByTarget.end(), key,
                       [](const std::pair<TargetKey, size_t>& item, const TargetKey& k) { return item.first < k; });
  auto itEnd = it;
  while (itEnd != vecByTarget.end() && itEnd->first == key) ++itEnd;
  vecEntries.reserve(static_cast<size_t>(itEnd - it));
  for (; it != itEnd; ++it) vecEntries.push_back(spSnapshot->vecEntries[it->second]);
  // A target that nothing names still gets true, with an empty list.
  return true;
}

void CTovFcpMapping::Invalidate() {
  std::lock_guard lock(m_cs);
  m_spSnapshot.reset();
}

bool CTovFcpMapping::RefreshLocked(HBA_HANDLE hAdapter) {
  const std::uint32_t dwNow = tov::platform::GetClock().TickCount();
  // Unsigned subtraction survives the tick's wrap: read at 0xFFFFFFFE and now 3 gives 5, still
  // within the period.
  if (m_spSnapshot && m_hRead == hAdapter && dwNow - m_dwReadTick <= kPeriodMs) {
    return true;
  }
  auto spSnapshot = std::make_shared<Snapshot>();
  // Nothing is published before the read succeeds, so a failure leaves the earlier snapshot,
  // handle and tick matching.
  if (!CTovFcoeLUN::GetLUNSList_HBA(m_pHBAAPI, hAdapter, spSnapshot->vecEntries)) {
    return false;
  }
  spSnapshot->vecByTarget.reserve(spSnapshot->vecEntries.size());
  for (size_t i = 0; i < spSnapshot->vecEntries.size(); ++i) {
    const HBA_FCPSCSIENTRY& entry = spSnapshot->vecEntries[i];
    spSnapshot->vecByTarget.emplace_back(KeyOf(entry.FcpId.FcId, entry.FcpId.PortWWN), i);
  }
  std::sort(spSnapshot->vecByTarget.begin(), spSnapshot->vecByTarget.end());
  m_spSnapshot = std::move(spSnapshot);
  m_hRead = hAdapter;
  // Age counts from the end of the read, so callers that waited on the lock during a slow read can
  // still share it.
  m_dwReadTick = tov::platform::GetClock().TickCount();
  return true;
}
