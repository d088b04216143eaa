// CacheObject: one entry of a model object's cache.
#pragma once

#include <cstdint>
#include <memory>

// Fetches the value of one key for its owner. Stores a new value into
// spValue and returns true; returns false and leaves spValue as it was when
// it cannot (for instance when pOwner is null).
using CACHE_REFRESH_FN = bool (*)(void* pOwner, std::shared_ptr<void>& spValue);

// A timed entry is refetched through its callback once it is older than its
// period; a fixed entry (no callback) keeps the value it was given.
// Not thread-safe on its own: callers serialise Get on one entry (see
// CacheCollection).
class CacheObject final {
 public:
  // dwTimeoutMs 0 means: fetch once and keep until invalidated.
  CacheObject(void* pOwner, bool bValid, std::shared_ptr<void> spValue, std::uint32_t dwTimeoutMs,
              CACHE_REFRESH_FN pfnRefresh);

  CacheObject(const CacheObject&) = delete;
  CacheObject& operator=(const CacheObject&) = delete;

  // Kept so that the entry's layout has its single virtual slot; the agent
  // never calls it.
  virtual bool Reserved();

  // Copies the value into spOut when it is current or was refreshed now.
  // Returns false, leaving spOut untouched, when the refresh callback failed.
  bool Get(std::shared_ptr<void>& spOut);

  // The next Get refetches whatever the entry's age; the value stays.
  void Invalidate() { m_bValid = false; }

 private:
  bool NeedsRefresh(std::uint32_t dwNow) const;

  void* m_pOwner;
  bool m_bValid;
  std::shared_ptr<void> m_spValue;
  std::uint32_t m_dwTimeoutMs;
  // Tick at the end of the last refresh attempt, successful or not.
  std::uint32_t m_dwLastRefresh = 0;
  CACHE_REFRESH_FN m_pfnRefresh;
};
