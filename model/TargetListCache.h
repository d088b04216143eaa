// CTovTargetListCache: the adapter's target list, read once per period for
// all the ports of one fabric kind.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hbaapi/KavelVendorTypes.h"

class CHBAAPIInt;

// Every port picks the targets it sees out of the adapter's whole target
// list. Each port used to read that list for itself, so an adapter with 64
// virtual ports read it 64 times in a period where once gives the same
// entries. The fabric builds one of these and hands it to its ports (a new
// fabric of the same kind takes over the old one's, as it takes over the
// ports); a port's target refresh takes the list from here, read from the
// adapter when the list held is older than the period or was read through
// another handle. The targets are the same; what is saved is the reads.
// A failed read is not kept: the next port reads again.
//
// Thread-safety: any thread may call Entries; the cache takes its own lock,
// which callers may take while holding their object's m_cs.
class CTovTargetListCache {
 public:
  static constexpr std::uint32_t kPeriodMs = 10;

  explicit CTovTargetListCache(CHBAAPIInt* pHBAAPI) : m_pHBAAPI(pHBAAPI) {}

  // The entries of the list (those with a target port WWN), as the port's
  // own read would give them. False when the list cannot be read.
  bool Entries(HBA_HANDLE hAdapter, std::shared_ptr<const std::vector<KAVEL_TARGET_ENTRY>>& spEntries);

 private:
  std::mutex m_cs;
  CHBAAPIInt* m_pHBAAPI;
  HBA_HANDLE m_hRead = 0;  // handle the list was read through
  std::uint32_t m_dwReadTick = 0;
  std::shared_ptr<const std::vector<KAVEL_TARGET_ENTRY>> m_spEntries;  // null until read
};
