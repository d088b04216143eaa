// The adapter description that the core agent fills for one adapter.
#pragma once

#include <cstdint>

#include "FcoeAgent/TovPointerArray.h"
#include "FcoeAgent/TovString.h"

// One capability of an adapter: a capability code and its name. The core
// agent allocates each entry with new; the owning list deletes it.
struct TOV_ADAPTER_CAP {
  std::uint64_t ullCapability;
  CTovString strName;
};
static_assert(sizeof(TOV_ADAPTER_CAP) == 40);

// Filled by the core agent library across the module boundary, so the order
// of the members is fixed: six strings, the capability list, then five more
// strings. The FCoE agent reads only strAdapterInstance, the identifier it
// names as the source of its messages. The meaning of the others is the
// core agent's (docs/topology.md describes the testbed's).
struct TOV_ADAPTER_INFO {
  CTovString strDisplayName;
  CTovString strDescription;
  CTovString strManufacturer;
  CTovString strMacAddress;
  CTovString strDriverVersion;
  CTovString strDeviceId;
  CTovPointerArray<TOV_ADAPTER_CAP*> vecCapabilities;
  CTovString strPciLocation;
  CTovString strAdapterInstance;
  CTovString strServiceName;
  CTovString strFirmwareVersion;
  CTovString strStatus;
};
