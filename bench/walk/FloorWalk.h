// CFloorWalk: the bare floor under the agent's walk. Calls the simulated
// vendor library directly, with the fewest calls that gather the data of the
// same records, and keeps that data in plain structures without any text:
// what the vendor calls alone cost. CFairFloor (FairFloor.h) builds the
// host's records from them as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/walk/VendorBinding.h"

namespace fcoebench {

// What one floor walk gathered, counted by record kind.
struct FloorOutcome {
  size_t nAdapters = 0;
  size_t nPorts = 0;
  size_t nTargets = 0;
  size_t nVLANs = 0;
  size_t nLUNs = 0;
  unsigned nFailedCalls = 0;  // vendor calls that did not succeed
};

class CFloorWalk {
 public:
  CFloorWalk() = default;
  CFloorWalk(const CFloorWalk&) = delete;
  CFloorWalk& operator=(const CFloorWalk&) = delete;

  // Binds libkavelhapi.so by its bare name (the copy the agent loaded) and
  // opens every adapter it names. False with a reason when a step fails.
  bool Load(std::string& strError) { return m_vendor.Load(strError); }

  // Per adapter: properties, adapter and port attributes, statistics, the
  // VLAN, port and target lists, two INQUIRYs per target, the FCP target
  // mapping, and two INQUIRYs and a READ CAPACITY (READ CAPACITY(16) when
  // the unit is too large for the first) per LUN. Lists are read as the
  // library's protocol has it: a count with room for one entry, then the
  // entries.
  FloorOutcome Walk();

 private:
  struct Lun {
    HBA_UINT64 ullFcpLun = 0;
    std::uint64_t ullBlocks = 0;
    std::uint32_t dwBlockSize = 0;
    std::string strVendor, strProduct, strSerial;
  };
  struct Target {
    KAVEL_TARGET_ENTRY entry{};
    std::string strVendor, strProduct, strSerial;
  };

  void WalkAdapter(HBA_HANDLE hAdapter, FloorOutcome& outcome);
  void Inquire(HBA_HANDLE hAdapter, const HBA_WWN& wwnTarget, HBA_UINT64 ullFcpLun, std::string& strVendor,
               std::string& strProduct, std::string& strSerial, FloorOutcome& outcome);
  void ReadCapacity(HBA_HANDLE hAdapter, const HBA_FCPSCSIENTRY& entry, Lun& lun, FloorOutcome& outcome);

  CVendorBinding m_vendor;
  // What the last walk gathered; kept, as a host keeps its records.
  std::vector<Target> m_vecTargets;
  std::vector<Lun> m_vecLUNs;
};

}  // namespace fcoebench
