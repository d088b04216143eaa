// Records of the adapter view: the HBA itself, its FCoE VLANs and its port
// statistics. Plain values copied into the host's vectors; docs/records.md
// describes every field.
#pragma once

#include "FcoeAgent/TovString.h"
#include "FcoeAgent/TovWinTypes.h"

// One FCoE adapter. Strings the adapter could not supply stay empty.
struct TOV_FCOE_HBA {
  CTovString strDescription;  // "FCoE Host Bus Adapter" once both attribute reads worked
  CTovString strAdapterName;  // the Ethernet adapter's name
  CTovString strAdapterInfo;  // the adapter information string of the core agent
  CTovString strPortWWN;      // WWN texts, "20:00:00:1B:21:AA:BB:CC"
  CTovString strNodeWWN;
  DWORD dwPortFcId = 0;       // FC address of the port
  CTovString strPciLocation;  // "PCI bus 5, device 3, function 1"
  CTovString strPortSpeed;    // "10 Gbit/s", ...
  CTovString strLinkStatus;   // FCoE link state, from the port state and the DCB service
  CTovString strHbaName;      // the vendor library's name of the adapter
  CTovString strModel;        // adapter model
};

// One VLAN on which the adapter found FCoE service.
struct TOV_FCOE_VLAN {
  CTovString strVlanName;   // "VLAN 1002"
  DWORD dwVlanId = 0;       // VLAN identifier (12 bits used)
  DWORD dwVlanState = 0;    // 1: active
  CTovString strVlanState;  // "Active" for state 1, else "Inactive"
  CTovString strAdapterName;
  CTovString strAdapterInfo;
};

// One counter of one adapter. An adapter contributes one record per counter
// it has, always in the same order (see docs/records.md).
struct TOV_FCOE_STATISTICS {
  CTovString strAdapterName;
  CTovString strAdapterInfo;
  DWORD dwStatisticId = 0;  // text id of the counter's label; identifies the counter
  CTovString strName;       // the counter's label, "Transmitted frames"
  ULONGLONG ullValue = 0;   // the counter; all bits set: the adapter does not count it
  CTovString strValue;      // decimal text, or "Not available"
};
