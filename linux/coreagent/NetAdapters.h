// The machine's adapters as the Linux core agent sees them: the physical
// Ethernet devices of <SYSFS_PATH or /sys>/class/net. Every call reads the
// tree afresh, so a device that goes away between two calls is simply gone.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavel::coreagent {

// The adapter record in UTF-8, as sysfs gives it; empty texts where the
// kernel has no attribute for a field.
struct AdapterRecord {
  std::string strDisplayName;
  std::string strDescription;
  std::string strManufacturer;
  std::string strMacAddress;
  std::string strDriverVersion;
  std::string strDeviceId;
  std::string strPciLocation;
  std::string strAdapterInstance;
  std::string strServiceName;
  std::string strStatus;
};

class NetAdapters {
 public:
  // Names of the Ethernet devices (type 1) with a "device" link, in name
  // order. Empty optional when class/net cannot be read.
  static std::optional<std::vector<std::string>> List();
  // True when the device is an adapter and an FCoE controller sits on it or
  // on a VLAN device above it, or an FC host sits on its own PCI function
  // (a driver with FCoE offload).
  static bool IsFcoe(const std::string& strName);
  // The record of one adapter; empty optional when there is no such adapter.
  static std::optional<AdapterRecord> Read(const std::string& strName);
};

}  // namespace kavel::coreagent
