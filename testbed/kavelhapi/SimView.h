// An adapter as it looks now: the topology plus the virtual-port changes of
// the state file. Also the virtual-port operations that change that state.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "testbed/kavelhapi/SimTopology.h"
#include "testbed/kavelhapi/VportStore.h"

namespace kavelsim {

struct SimView {
  std::vector<SimPort> ports;             // the physical port first, then virtual ports
  std::vector<const SimTarget*> targets;  // those seen through one of the ports
  // The first port / target with a WWPN, by its 8 bytes.
  std::unordered_map<std::uint64_t, size_t> portByWwn;
  std::unordered_map<std::uint64_t, size_t> targetByWwn;
  const SimPort* FindPort(const HBA_WWN& wwpn) const;
  const SimTarget* FindTarget(const HBA_WWN& wwpn) const;
};

// Pointers in the result point into a; keep the topology alive while using it.
SimView BuildView(const SimAdapter& a, const VportState& state);

// The adapter whose library name is pszName (at most KAVEL_ADAPTER_NAME_BYTES
// are read). A name of exactly KAVEL_ADAPTER_NAME_BYTES - 1 bytes also names
// an adapter whose longer name begins with it: that is all of the name a
// caller keeps after terminating a full buffer.
std::optional<size_t> FindAdapterByName(const SimTopology& topo, const char* pszName);

// A WWPN derived from the physical port's that no port or target of the
// machine uses; false when none is left.
bool GenerateWwpn(const SimTopology& topo, const SimAdapter& a, const VportState& state, HBA_WWN& wwpn);

// Adds / deletes a virtual port in state; HBA_STATUS_OK when state changed.
HBA_STATUS CreateVport(const SimTopology& topo, const SimAdapter& a, VportState& state,
                       const KAVEL_VPORT_RECORD& record);
HBA_STATUS RemoveVport(const SimAdapter& a, VportState& state, const KAVEL_VPORT_RECORD& record);

// The 8 bytes of an FCP LUN field for a LUN number, and back (peripheral
// addressing below 256, flat addressing up to 16383). The bytes are kept in
// HBA_UINT64 in wire order: byte 0 of the field is the first byte in memory.
HBA_UINT64 EncodeFcpLun(uint32_t dwLun);
bool DecodeFcpLun(HBA_UINT64 ullFcpLun, uint32_t& dwLun);

}  // namespace kavelsim
