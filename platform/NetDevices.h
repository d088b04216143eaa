// The machine's network devices and where they sit on the PCI bus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tov::platform {

// The PCI address of a device function, read from its bus name
// "DDDD:BB:DD.F" (domain, bus, device, function; hexadecimal). The bus and
// the device/function part are read separately so that a caller can use one
// when the other is unreadable.
struct PciAddress {
  bool bBusValid = false;
  std::uint32_t dwBus = 0;  // 0-255
  bool bSlotValid = false;
  std::uint32_t dwDevice = 0;    // 0-31
  std::uint32_t dwFunction = 0;  // 0-7
};

// Parses a PCI bus name such as "0000:05:00.1". Any other form (a USB or
// platform device, a truncated name) leaves the parts it cannot read invalid.
PciAddress ParsePciAddress(const std::string& strBusName);

// Network devices as the kernel lists them under <root>/class/net, where the
// root is SYSFS_PATH when set and /sys otherwise (read at every call, so a
// test can point it at a tree of its own). Thread-safe: it keeps no state.
class NetDevices {
 public:
  virtual ~NetDevices() = default;
  // Device names in ascending order. False, vecNames empty, when the class
  // folder cannot be read.
  virtual bool List(std::vector<std::string>& vecNames) = 0;
  // The PCI address of the device named strName: that of the PCI function
  // its "device" link leads to (platform/PciFunction.h), else what the name
  // of the linked device gives. False, everything invalid, when the device
  // has no such link.
  virtual bool GetPciAddress(const std::string& strName, PciAddress& address) = 0;
  // The interface GUID of the device (platform/InterfaceGuid.h), from its
  // permanent hardware address. False, strGuid empty, when it has none.
  virtual bool GetInterfaceGuid(const std::string& strName, std::string& strGuid) = 0;
};

NetDevices& GetNetDevices();

}  // namespace tov::platform
