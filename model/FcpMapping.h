// CTovFcpMapping: the adapter's FCP target mapping, read once per period and
// shared by the adapter's targets.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "FcoeAgent/TovWinTypes.h"
#include "hbaapi/KavelVendorTypes.h"

class CHBAAPIInt;

// One per HBA object. A target used to read the whole mapping for itself
// (twice: count, then entries) and pick its own entries out of it, which
// made the LUNs of an adapter cost in proportion to its targets times its
// LUNs. Here the mapping is read at most once per period for all targets and
// indexed by the target port it names, so each target takes its entries in
// proportion to its own LUNs. A target gets every entry that names its FC
// address and port WWN, in mapping order, also those under another SCSI
// address, which the target reports rather than takes.
//
// Thread-safety: any thread may call EntriesOf; the mapping takes its own
// lock, which callers may take while holding their object's m_cs.
class CTovFcpMapping {
 public:
  static constexpr std::uint32_t kPeriodMs = 10;

  explicit CTovFcpMapping(CHBAAPIInt* pHBAAPI);

  // The mapping entries that name the target port of FC address dwFcId and
  // port WWN wwnPort, read from the adapter hAdapter when the
  // mapping held is older than the period (or was read through another
  // handle). False, vecEntries empty, when the mapping cannot be read.
  bool EntriesOf(HBA_HANDLE hAdapter, DWORD dwFcId, const HBA_WWN& wwnPort, std::vector<HBA_FCPSCSIENTRY>& vecEntries);
  // The next EntriesOf reads the mapping again, whatever its age.
  void Invalidate();

 private:
  using TargetKey = std::pair<DWORD, std::uint64_t>;
  struct Snapshot {
    std::vector<HBA_FCPSCSIENTRY> vecEntries;
    // (target, position in vecEntries), sorted: a target's entries are one
    // run, in mapping order. One allocation, where a map of lists took one
    // per target and more.
    std::vector<std::pair<TargetKey, size_t>> vecByTarget;
  };

  static TargetKey KeyOf(DWORD dwFcId, const HBA_WWN& wwnPort);
  // Caller holds m_cs.
  bool RefreshLocked(HBA_HANDLE hAdapter);

  std::mutex m_cs;
  CHBAAPIInt* m_pHBAAPI;
  HBA_HANDLE m_hRead = 0;  // handle the snapshot was read through
  std::uint32_t m_dwReadTick = 0;
  std::shared_ptr<const Snapshot> m_spSnapshot;  // null until read
};
