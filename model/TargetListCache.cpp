#include "model/TargetListCache.h"

#include "model/FcoeTarget.h"
#include "platform/Clock.h"

bool CTovTargetListCache::Entries(HBA_HANDLE hAdapter,
                                  std::shared_ptr<const std::vector<KAVEL_TARGET_ENTRY>>& spEntries) {
  std::lock_guard lock(m_cs);
  const std::uint32_t dwNow = tov::platform::GetClock().TickCount();
  if (!m_spEntries || m_hRead != hAdapter || dwNow - m_dwReadTick > kPeriodMs) {
    auto spRead = std::make_shared<std::vector<KAVEL_TARGET_ENTRY>>();
    if (!CTovFcoeTarget::GetTargetsList_HBA(m_pHBAAPI, hAdapter, *spRead)) {
      return false;
    }
    m_spEntries = std::move(spRead);
    m_hRead = hAdapter;
    m_dwReadTick = tov::platform::GetClock().TickCount();
  }
  spEntries = m_spEntries;
  return true;
}
