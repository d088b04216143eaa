/*
 * Keeps cache entries by 32-bit key, searched linearly in a small in-place array and then in an
 * overflow vector. Both registering methods build an entry and hand it to Put, which replaces or
 * appends; nothing removes a key. Reads and invalidation look the entry up under the optional
 * lock, and Get then lets the entry itself decide whether to run its refresh callback, with the
 * lock still held.
 */
#include "cache/CacheCollection.h"

#include <utility>

CacheCollection::CacheCollection(void* pOwner, const CTovString& strName, std::recursive_mutex* pLock)
    : m_pOwner(pOwner), m_strName(strName), m_pLock(pLock) {}

std::unique_lock<std::recursive_mutex> CacheCollection::Lock() const {
  if (m_pLock == nullptr) {
    // An empty lock owns no mutex, so callers hold the result alike in both cases.
    return {};
  }
  return std::unique_lock<std::recursive_mutex>(*m_pLock);
}

void CacheCollection::Register(std::uint32_t dwKey, std::uint32_t dwTimeoutMs, CACHE_REFRESH_FN pfnRefresh) {
  Put(dwKey, std::make_shared<CacheObject>(m_pOwner, false, nullptr, dwTimeoutMs, pfnRefresh));
}

void CacheCollection::RegisterValue(std::uint32_t dwKey, std::shared_ptr<void> spValue) {
  // Valid with timeout 0, so CacheObject::Get returns the value without reading the clock.
  Put(dwKey, std::make_shared<CacheObject>(nullptr, true, std::move(spValue), 0, nullptr));
}

CacheCollection::Entry* CacheCollection::FindLocked(std::uint32_t dwKey) {
  // as_const selects the const overload; without it this would call itself forever.
  return const_cast<Entry*>(std::as_const(*this).FindLocked(dwKey));
}

const CacheCollection::Entry* CacheCollection::FindLocked(std::uint32_t dwKey) const {
  for (std::size_t i = 0; i < m_nEntries; ++i) {
    if (m_aEntries[i].dwKey == dwKey) return &m_aEntries[i];
  }
  for (const Entry& entry : m_vecMore) {
    if (entry.dwKey == dwKey) return &entry;
  }
  return nullptr;
}

void CacheCollection::Put(std::uint32_t dwKey, std::shared_ptr<CacheObject> spEntry) {
  auto lock = Lock();
  if (Entry* pEntry = FindLocked(dwKey)) {
    // The old entry goes once the new one is in place, still under the lock.
    std::shared_ptr<CacheObject> spOld = std::move(pEntry->spEntry);
    pEntry->spEntry = std::move(spEntry);
    return;
  }
  if (m_nEntries < kInlineEntries) {
    // Four distinct keys fill the array; the fifth finds m_nEntries at 4 and goes to m_vecMore.
    m_aEntries[m_nEntries++] = Entry{dwKey, std::move(spEntry)};
  } else {
    m_vecMore.push_back(Entry{dwKey, std::move(spEntry)});
  }
}

bool CacheCollection::Exists(std::uint32_t dwKey) const {
  auto lock = Lock();
  return FindLocked(dwKey) != nullptr;
}

void CacheCollection::Invalidate(std::uint32_t dwKey) {
  auto lock = Lock();
  Entry* pEntry = FindLocked(dwKey);
  if (pEntry != nullptr && pEntry->spEntry) {
    pEntry->spEntry->Invalidate();
  }
}

bool CacheCollection::Get(std::uint32_t dwKey, std::shared_ptr<void>& spOut) {
  auto lock = Lock();
  const Entry* pEntry = FindLocked(dwKey);
  if (pEntry == nullptr || !pEntry->spEntry) {
    return false;
  }
  // Held here so the entry outlives its own Get even if the callback
  // replaces it.
  std::shared_ptr<CacheObject> spEntry = pEntry->spEntry;
  // Don't use pEntry after this call: a callback that adds a key may make m_vecMore reallocate.
  return spEntry->Get(spOut);
}
