// The simulated machine as the vendor library sees it: the "hba" sections of
// the topology file, read once into plain values. Other sections ("core",
// "dcb") and unknown keys are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hbaapi/KavelVendorTypes.h"

namespace kavelsim {

// How a function misbehaves. A fault applies to the calls after the first
// dwSkip calls, for dwCount calls (all further calls when unset).
struct SimFault {
  std::optional<HBA_STATUS> status;  // forced result; the call does no work
  uint32_t dwSkip = 0;
  std::optional<uint32_t> count;
  uint32_t dwLatencyMs = 0;  // delay before every call, also unfaulted ones
  // Always: the list never fits; ZeroCount: status 7 with a count of 0;
  // Unflagged: a list that does not fit is answered with status 0 all the
  // same (its count beyond the caller's capacity).
  enum class MoreData { None, Always, ZeroCount, Unflagged } eMoreData = MoreData::None;
  std::optional<uint32_t> reportedCount;  // list count written instead of the real one
  // The call resets the adapters first, as a driver reset would: every open
  // handle is forgotten. NewNumbers: handles opened afterwards get numbers
  // not used before; SameNumbers: the numbering starts again at the lowest
  // forgotten handle, so a host that held one handle gets its number back.
  enum class Reset { None, NewNumbers, SameNumbers } eReset = Reset::None;
  uint8_t bSenseKey = 0x06;  // sense data of a forced CHECK CONDITION
  uint8_t bAsc = 0x29;
  uint8_t bAscq = 0x00;
};
using SimFaultMap = std::map<std::string, SimFault>;

struct SimFabric {
  HBA_WWN wwnName{};
  HBA_WWN wwnSwitchPort{};
  HBA_WWN wwnFcf{};
  uint32_t dwValue = 1;
  uint16_t wNumber = 1;
  uint8_t bFlag = 0;
};

struct SimPort {
  HBA_WWN wwnNode{};
  HBA_WWN wwnPort{};
  uint8_t bType = KAVEL_PORT_TYPE_PHYSICAL;
  uint32_t dwFcId = 0;
  uint32_t dwIndex = 0;  // 0 for the physical port, else the virtual-port index
  SimFabric fabric;
};

struct SimLun {
  uint32_t dwLun = 0;
  uint64_t ullBlocks = 0;
  uint32_t dwBlockSize = 512;
  std::string strSerial;
  std::string strProduct;
  std::string strOsDevice;
  // SCSI address the FCP target mapping gives the LUN: the target's unless
  // the topology says otherwise (a library whose two lists disagree).
  uint16_t wBus = 0;
  uint16_t wTargetNumber = 0;
};

struct SimTarget {
  HBA_WWN wwnNode{};
  HBA_WWN wwnPort{};
  HBA_WWN wwnLocalPort{};  // port of the adapter through which it is seen
  uint32_t dwFcId = 0;
  uint16_t wBus = 0;
  uint16_t wTargetNumber = 0;
  std::string strVendor;
  std::string strProduct;
  std::string strRevision;
  std::vector<SimLun> luns;
};

struct SimAdapter {
  std::string strName;     // Ethernet adapter name ("eth2")
  std::string strHbaName;  // the library's adapter name
  std::string strGuid;     // interface GUID with braces
  uint32_t dwControllerId = 0;
  // HBA_ADAPTERATTRIBUTES texts
  std::string strManufacturer, strSerialNumber, strModel, strModelDescription, strNodeSymbolicName, strHardwareVersion,
      strDriverVersion, strOptionRomVersion, strFirmwareVersion, strDriverName;
  uint32_t dwVendorSpecificId = 0;
  // HBA_PORTATTRIBUTES of port 0 beyond the SimPort
  HBA_PORTTYPE dwSniaPortType = HBA_PORTTYPE_NPORT;
  HBA_PORTSTATE dwPortState = HBA_PORTSTATE_ONLINE;
  HBA_PORTSPEED dwPortSpeed = HBA_PORTSPEED_10GBIT;
  HBA_PORTSPEED dwSupportedSpeed = HBA_PORTSPEED_10GBIT;
  uint32_t dwMaxFrameSize = 2112;
  std::string strPortSymbolicName, strOsDeviceName;
  SimPort physical;
  std::vector<SimPort> vports;  // defined by the adapter (may be removed)
  uint32_t dwMaxVports = 8;
  std::vector<SimTarget> targets;
  std::vector<KAVEL_VLAN_ENTRY> vlans;
  HBA_PORTSTATISTICS stats{};
  uint64_t ullFcoeRxDropped = 0, ullFipKeepAliveTx = 0;
  uint32_t dwBootFlags = 0;
  SimFaultMap faults;
};

struct SimTopology {
  std::vector<SimAdapter> adapters;  // only those with an "hba" section
  SimFaultMap faults;                // apply to every adapter unless it has its own
};

// Reads the topology file. Throws std::runtime_error (with the file and the
// reason) when the file cannot be read or a value has the wrong form.
std::shared_ptr<const SimTopology> LoadTopology(const std::string& strPath);

// "20:00:00:1B:21:AA:BB:CC" <-> 8 bytes; ParseWwn throws on a bad text.
HBA_WWN ParseWwn(const std::string& strText);
std::string FormatWwn(const HBA_WWN& wwn);
bool WwnEqual(const HBA_WWN& a, const HBA_WWN& b);
bool WwnIsZero(const HBA_WWN& wwn);

}  // namespace kavelsim
