#include "cache/CacheObject.h"

#include <utility>

#include "platform/Clock.h"

CacheObject::CacheObject(void* pOwner, bool bValid, std::shared_ptr<void> spValue, std::uint32_t dwTimeoutMs,
                         CACHE_REFRESH_FN pfnRefresh)
    : m_pOwner(pOwner),
      m_bValid(bValid),
      m_spValue(std::move(spValue)),
      m_dwTimeoutMs(dwTimeoutMs),
      m_pfnRefresh(pfnRefresh) {}

bool CacheObject::Reserved() { return false; }

bool CacheObject::NeedsRefresh(std::uint32_t dwNow) const {
  // Unsigned subtraction keeps the age right across the 32-bit tick's wrap.
  const std::uint32_t dwAge = dwNow - m_dwLastRefresh;
  return !m_bValid || dwAge > m_dwTimeoutMs;
}

bool CacheObject::Get(std::shared_ptr<void>& spOut) {
  if (m_dwTimeoutMs == 0 && m_bValid) {
    spOut = m_spValue;
    return true;
  }

  bool bResult = true;
  tov::platform::Clock& clock = tov::platform::GetClock();
  if (NeedsRefresh(clock.TickCount()) && m_pfnRefresh != nullptr) {
    bResult = m_pfnRefresh(m_pOwner, m_spValue);
    // Taken after the callback, whatever it returned, so that a failing
    // source is not asked again before a full period has passed.
    m_dwLastRefresh = clock.TickCount();
  }
  if (bResult) {
    m_bValid = true;
    spOut = m_spValue;
  }
  return bResult;
}
