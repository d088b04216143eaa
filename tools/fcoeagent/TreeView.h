// The whole view of the adapters as one tree: adapter, fabric, port,
// target, LUN, and the adapter's VLANs and statistics.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "FcoeAgent/TovFcoeRecords.h"

struct AgentSnapshot {
  std::vector<TOV_FCOE_HBA> vecHBAs;
  std::vector<TOV_FCOE_FABRIC> vecFabrics;
  std::vector<TOV_FCOE_PORT> vecPorts;
  std::vector<TOV_FCOE_TARGET> vecTargets;
  std::vector<TOV_FCOE_LUN> vecLUNs;
  std::vector<TOV_FCOE_VLAN> vecVLANs;
  std::vector<TOV_FCOE_STATISTICS> vecStatistics;
};

void PrintTree(const AgentSnapshot& snapshot, std::ostream& out);
nlohmann::ordered_json TreeJson(const AgentSnapshot& snapshot);
