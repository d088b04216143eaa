// Synthetic machines for the enumeration benchmark: N FCoE adapters, each
// with V virtual ports, T targets and L LUNs per target, written in the
// testbed's topology format (docs/topology.md) so that the simulated vendor
// library and core agent both read them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace fcoebench {

struct TopologySize {
  unsigned nAdapters = 1;
  unsigned nVports = 0;   // per adapter, besides the physical port
  unsigned nTargets = 0;  // per adapter, spread over its ports in turn
  unsigned nLunsPerTarget = 0;
};

// Reads "NxVxTxL" (e.g. "8x64x256x8"). False, with the reason in strError,
// when the text is malformed or a count is outside what the WWN and FC id
// scheme of GenerateTopology can number (adapters 1-255, virtual ports
// 0-255, targets 0-65535, LUNs 0-16383).
bool ParseTopologySize(const std::string& strText, TopologySize& size, std::string& strError);

// "NxVxTxL" again, for labels.
std::string FormatTopologySize(const TopologySize& size);

// The whole topology. Every WWN and FC id is unique on the machine; target t
// of an adapter is seen through port t mod (V + 1), 0 being the physical
// port. Every adapter also has two VLANs, statistics and a core-agent
// record, so each of the seven enumerations has something to return.
nlohmann::json GenerateTopology(const TopologySize& size);

}  // namespace fcoebench
