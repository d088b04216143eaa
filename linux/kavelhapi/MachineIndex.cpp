#include "linux/kavelhapi/MachineIndex.h"

#include <algorithm>

#include "linux/kavelhapi/FcValues.h"

namespace kavel::linuxlib {

std::shared_ptr<CMachineIndex::Walk> CMachineIndex::CurrentLocked() {
  CSysfsTree& tree = m_machine.Tree();
  if (m_spWalk && tree.StillCurrent(m_spWalk->stamp)) return m_spWalk;
  // The stamp is taken before the reads, so nothing is kept longer than
  // the oldest value it was built from.
  auto spWalk = std::make_shared<Walk>();
  spWalk->stamp = tree.Now();
  spWalk->adapters = m_machine.Adapters();
  for (size_t i = 0; i < spWalk->adapters.size(); ++i) spWalk->byName.emplace(spWalk->adapters[i].strName, i);
  spWalk->withTargets.resize(spWalk->adapters.size());
  m_spWalk = spWalk;
  return spWalk;
}

const size_t* CMachineIndex::FindLocked(const Walk& walk, const std::string& strName) {
  const auto it = walk.byName.find(strName);
  return it == walk.byName.end() ? nullptr : &it->second;
}

std::shared_ptr<const std::vector<FcAdapter>> CMachineIndex::Adapters() {
  std::lock_guard lock(m_mutex);
  auto spWalk = CurrentLocked();
  return {spWalk, &spWalk->adapters};
}

std::shared_ptr<const FcAdapter> CMachineIndex::Adapter(const std::string& strName) {
  std::lock_guard lock(m_mutex);
  auto spWalk = CurrentLocked();
  const size_t* pAt = FindLocked(*spWalk, strName);
  if (pAt == nullptr) return nullptr;
  return {spWalk, &spWalk->adapters[*pAt]};
}

std::shared_ptr<const IndexedAdapter> CMachineIndex::AdapterWithTargets(const std::string& strName) {
  std::lock_guard lock(m_mutex);
  auto spWalk = CurrentLocked();
  const size_t* pAt = FindLocked(*spWalk, strName);
  if (pAt == nullptr) return nullptr;
  std::shared_ptr<const IndexedAdapter>& spKept = spWalk->withTargets[*pAt];
  if (!spKept) {
    auto spAdapter = std::make_shared<IndexedAdapter>();
    static_cast<FcAdapter&>(*spAdapter) = spWalk->adapters[*pAt];
    m_machine.ReadTargets(*spAdapter);
    for (size_t i = 0; i < spAdapter->targets.size(); ++i) {
      spAdapter->targetsByPort.emplace(WwnValue(spAdapter->targets[i].wwnPort), i);
    }
    spKept = std::move(spAdapter);
  }
  return spKept;
}

const FcTarget* FindTarget(const IndexedAdapter& adapter, const HBA_WWN& wwnTarget, const HBA_WWN* pLocalPort) {
  const bool bAnyPort = pLocalPort == nullptr || WwnIsZero(*pLocalPort);
  const FcTarget* pFound = nullptr;
  const auto [itBegin, itEnd] = adapter.targetsByPort.equal_range(WwnValue(wwnTarget));
  for (auto it = itBegin; it != itEnd; ++it) {
    const FcTarget& target = adapter.targets[it->second];
    if (!bAnyPort && !WwnEqual(adapter.ports[target.nPort].wwnPort, *pLocalPort)) continue;
    if (pFound == nullptr || &target < pFound) pFound = &target;
  }
  return pFound;
}

const FcLun* FindLun(const FcTarget& target, HBA_UINT64 ullFcpLun) {
  const std::uint64_t ullLun = LinuxLunOf(ullFcpLun);
  // The LUNs stand in the order of their numbers.
  const auto it = std::lower_bound(target.luns.begin(), target.luns.end(), ullLun,
                                   [](const FcLun& lun, std::uint64_t ull) { return lun.ullLun < ull; });
  return it != target.luns.end() && it->ullLun == ullLun ? &*it : nullptr;
}

}  // namespace kavel::linuxlib
