// CacheCollection: the cache entries of one model object, by 32-bit key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "FcoeAgent/TovString.h"
#include "cache/CacheObject.h"

// Each key stands for one value type by convention; the reader casts the
// erased pointer back with std::static_pointer_cast.
//
// Locking: when built with a lock (the owner's critical section), every
// operation runs under it, refresh callbacks included, so that several
// threads may read one collection at once. The lock is recursive, so a
// callback may reach its owner and other collections. It must outlive the
// collection. Without a lock the caller serialises all calls itself.
//
// A refresh callback must not Put or RegisterValue under the key it is
// refreshing.
class CacheCollection {
 public:
  CacheCollection(void* pOwner, const CTovString& strName, std::recursive_mutex* pLock = nullptr);

  CacheCollection(const CacheCollection&) = delete;
  CacheCollection& operator=(const CacheCollection&) = delete;

  // A timed entry, not yet valid, refreshed through pfnRefresh with this
  // collection's owner once older than dwTimeoutMs.
  void Register(std::uint32_t dwKey, std::uint32_t dwTimeoutMs, CACHE_REFRESH_FN pfnRefresh);
  // A fixed entry holding spValue for good.
  void RegisterValue(std::uint32_t dwKey, std::shared_ptr<void> spValue);
  // Replaces any entry under dwKey.
  void Put(std::uint32_t dwKey, std::shared_ptr<CacheObject> spEntry);
  bool Exists(std::uint32_t dwKey) const;
  // Forces a refetch on the next Get; unknown keys are ignored.
  void Invalidate(std::uint32_t dwKey);
  // False, spOut untouched, for an unknown key or a failed refresh.
  bool Get(std::uint32_t dwKey, std::shared_ptr<void>& spOut);

  const CTovString& Name() const { return m_strName; }

 private:
  struct Entry {
    std::uint32_t dwKey = 0;
    std::shared_ptr<CacheObject> spEntry;  // may be null: the key exists without a value
  };
  // Every model object has at most four keys: they live in place, so that
  // the many small objects (a LUN has one key) allocate nothing for them.
  static constexpr std::size_t kInlineEntries = 4;

  std::unique_lock<std::recursive_mutex> Lock() const;
  // Caller holds the lock. The entry under dwKey, or null.
  Entry* FindLocked(std::uint32_t dwKey);
  const Entry* FindLocked(std::uint32_t dwKey) const;

  void* m_pOwner;
  CTovString m_strName;
  std::array<Entry, kInlineEntries> m_aEntries;
  std::size_t m_nEntries = 0;    // used in m_aEntries
  std::vector<Entry> m_vecMore;  // keys beyond the first kInlineEntries
  std::recursive_mutex* m_pLock;
};
