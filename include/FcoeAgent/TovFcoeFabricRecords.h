// Records of the fabric view of an adapter: fabrics, ports, targets and
// LUNs. Plain values copied into the host's vectors; docs/records.md
// describes every field.
#pragma once

#include "FcoeAgent/TovString.h"
#include "FcoeAgent/TovWinTypes.h"

// One fabric reached by the adapter: kind 0 through the physical port, kind
// 1 through the NPIV virtual ports.
struct TOV_FCOE_FABRIC {
  CTovString strName;        // "Fabric 1", "NPIV Fabric 1", or empty
  CTovString strFabricWWN1;  // WWN texts, "20:00:00:1B:21:AA:BB:CC"
  CTovString strFabricWWN2;
  CTovString strFabricWWN3;
  DWORD dwFabricValue = 0;  // 0: the port has not logged in to the fabric
  CTovString strAdapterName;
  CTovString strAdapterInfo;
  CTovString strKind;  // text of the kind
  DWORD dwKind = 0;    // 0 or 1
  DWORD dwFabricFlag = 0;
  DWORD dwFabricNumber = 0;
};

// One FCoE port: the physical port or an NPIV virtual port.
struct TOV_FCOE_PORT {
  CTovString strWWN1;      // node WWN
  CTovString strWWN2;      // port WWN (WWPN); targets name their port by it
  DWORD dwPortType = 0;    // 0, 1 physical; 2, 3 virtual (3: created by the host)
  CTovString strPortType;  // "Physical port" for type 0, else "Virtual port"
  DWORD dwValueA = 0;      // FC address of the port
  DWORD dwValueB = 0;      // virtual-port index; tells type-3 ports apart
  CTovString strAdapterName;
  CTovString strAdapterInfo;
  CTovString strFabricWWN;   // WWN text of the fabric the port logged in to
  CTovString strFabricName;  // strName of the port's fabric
};

// One target seen through one port. Texts the target did not return read
// "Not available".
struct TOV_FCOE_TARGET {
  CTovString strNodeWWN;   // target node WWN (vendor entry bytes 8-15)
  CTovString strPortWWN;   // target port WWN (bytes 16-23); SCSI commands go to it
  DWORD dwFcId = 0;        // FC address of the target
  DWORD dwScsiBus = 0;     // OS SCSI bus number
  DWORD dwScsiTarget = 0;  // OS SCSI target number
  DWORD dwPortType = 0;    // type of the local port (as TOV_FCOE_PORT)
  DWORD dwValue = 0;       // value B of the local port
  DWORD dwLUNCount = 0;    // 16-bit count of LUNs the adapter reports for the target
  CTovString strAdapterName;
  CTovString strAdapterInfo;
  CTovString strFabricName;     // strName of the fabric
  CTovString strLocalPortWWN;   // strWWN2 of the port the target is seen through
  BYTE abLocalPortWWN[8] = {};  // the same WWN as 8 bytes, for SCSI commands
  CTovString strVendorId;       // T10 vendor identification, standard INQUIRY of LUN 0
  CTovString strProductId;      // product identification, same INQUIRY
  CTovString strSerialNumber;   // unit serial number page (0x80) of LUN 0
};

// One SCSI logical unit of a target. Texts the target did not return read
// "Not available"; numbers it did not return are 0.
struct TOV_FCOE_LUN {
  CTovString strTargetPortWWN;  // from the FCP target mapping entry
  CTovString strTargetNodeWWN;
  DWORD dwFcId = 0;     // FC address of the target
  DWORD dwScsiBus = 0;  // OS SCSI address of the unit
  DWORD dwScsiTarget = 0;
  DWORD dwScsiOSLun = 0;
  ULONGLONG ullFcpLun = 0;     // the 8-byte FCP LUN as the mapping holds it
  CTovString strLUN;           // the LUN number as text, "3" or "0x4001000000000000"
  CTovString strOSDeviceName;  // the operating system's name of the unit, may be empty
  CTovString strAdapterName;
  CTovString strAdapterInfo;
  CTovString strFabricName;
  CTovString strLocalPortWWN;  // port the unit is reached through
  ULONGLONG ullCapacity = 0;   // bytes
  CTovString strCapacity;      // "64.00 MiB", "8.00 GiB", "3.00 TiB"
  ULONGLONG ullBlockSize = 0;  // bytes per logical block
  CTovString strBlockSize;     // "512 bytes"
  CTovString strVendorId;      // standard INQUIRY of the unit
  CTovString strProductId;
  CTovString strSerialNumber;  // unit serial number page (0x80)
};
