#include "cache/CacheCollection.h"

#include <utility>

CacheCollection::CacheCollection(void* pOwner, const CTovString& strName, std::recursive_mutex* pLock)
    : m_pOwner(pOwner), m_strName(strName), m_pLock(pLock) {}

std::unique_lock<std::recursive_mutex> CacheCollection::Lock() const {
  if (m_pLock == nullptr) {
    return {};
  }
  return std::unique_lock<std::recursive_mutex>(*m_pLock);
}

void CacheCollection::Register(std::uint32_t dwKey, std::uint32_t dwTimeoutMs, CACHE_REFRESH_FN pfnRefresh) {
  Put(dwKey, std::make_shared<CacheObject>(m_pOwner, false, nullptr, dwTimeoutMs, pfnRefresh));
}

void CacheCollection::RegisterValue(std::uint32_t dwKey, std::shared_ptr<void> spValue) {
  Put(dwKey, std::make_shared<CacheObject>(nullptr, true, std::move(spValue), 0, nullptr));
}

void CacheCollection::Put(std::uint32_t dwKey, std::shared_ptr<CacheObject> spEntry) {
  auto lock = Lock();
  m_mapEntries.erase(dwKey);
  m_mapEntries.emplace(dwKey, std::move(spEntry));
}

bool CacheCollection::Exists(std::uint32_t dwKey) const {
  auto lock = Lock();
  return m_mapEntries.find(dwKey) != m_mapEntries.end();
}

void CacheCollection::Invalidate(std::uint32_t dwKey) {
  auto lock = Lock();
  auto it = m_mapEntries.find(dwKey);
  if (it != m_mapEntries.end() && it->second) {
    it->second->Invalidate();
  }
}

bool CacheCollection::Get(std::uint32_t dwKey, std::shared_ptr<void>& spOut) {
  auto lock = Lock();
  auto it = m_mapEntries.find(dwKey);
  if (it == m_mapEntries.end() || !it->second) {
    return false;
  }
  // Held here so the entry outlives its own Get even if the callback
  // replaces it.
  std::shared_ptr<CacheObject> spEntry = it->second;
  return spEntry->Get(spOut);
}
