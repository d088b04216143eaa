// WalkRecords: the seven kinds of records of one walk, as a host holds them;
// and the field-by-field comparison of two walks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "FcoeAgent/TovFcoeRecords.h"

namespace fcoebench {

struct WalkRecords {
  std::vector<TOV_FCOE_HBA> vecHBAs;
  std::vector<TOV_FCOE_FABRIC> vecFabrics;
  std::vector<TOV_FCOE_PORT> vecPorts;
  std::vector<TOV_FCOE_TARGET> vecTargets;
  std::vector<TOV_FCOE_VLAN> vecVLANs;
  std::vector<TOV_FCOE_LUN> vecLUNs;
  std::vector<TOV_FCOE_STATISTICS> vecStatistics;
};

// Every difference between the two walks, record kind, index and field
// named ("LUNs[17].strCapacity: \"8.00 GiB\" / \"8.01 GiB\""), counts of
// records included; at most nMax of them (nTotal says how many there were).
// Empty when every record is equal.
std::vector<std::string> CompareRecords(const WalkRecords& expected, const WalkRecords& actual, size_t nMax,
                                        size_t& nTotal);

}  // namespace fcoebench
