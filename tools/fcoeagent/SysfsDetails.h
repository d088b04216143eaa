// What the kernel shows about an adapter beyond the agent's record: the FC
// host of its port (supported speeds, port state, symbolic name), the
// firmware its SCSI host reports and the Ethernet device's driver. Read from
// sysfs (SYSFS_PATH, else /sys); anything missing is simply not known.
#pragma once

#include <string>
#include <vector>

struct SysfsLine {
  std::string strKey;      // for people, "Supported speeds"
  std::string strJsonKey;  // for programs, "supportedSpeeds"
  std::string strValue;
  bool bKnown = true;  // false: the kernel's text is not UTF-8 (JSON null, "unknown" for people)
};

// A network device that carries FCoE (an FCoE controller sits on it or on a
// VLAN device over it) but that the core agent does not count as an adapter.
struct FcoeDeviceNotAdapter {
  std::string strDevice;      // "veth0"
  std::string strController;  // "ctlr_1"
  std::string strReason;      // why the core agent leaves it out
};

class SysfsDetails {
 public:
  // strPortWWN: "20:00:00:1B:21:AA:BB:CC"; strAdapter: the network device.
  SysfsDetails(const std::string& strAdapter, const std::string& strPortWWN);

  // In a fixed order, only those that were found.
  const std::vector<SysfsLine>& Lines() const { return m_vecLines; }

  // What the kernel says of the state of the FC port with the WWN: the
  // fc_host's port_state, for a virtual port its vport_state ("No Fabric
  // Support"). Empty when no port has the WWN or its text is no UTF-8.
  static std::string PortState(const std::string& strPortWWN);
  // The kernel's FCP targets that the agent cannot list, since their
  // port_name is no WWN: "rport-5:0-0 (port_name \"unknown\")" each.
  static std::vector<std::string> TargetsWithoutWwn();
  // Every device that carries FCoE and is no adapter of the core agent.
  static std::vector<FcoeDeviceNotAdapter> FcoeDevicesNotAdapters();
  // True when the kernel shows a virtual port with the WWN.
  static bool HasVport(const std::string& strPortWWN);
  // The system's error text when the kernel refuses this process writing
  // the control file of the FC host of the port with the WWN
  // ("vport_create", "vport_delete") or of its SCSI host ("scan"), as
  // EACCES or EPERM; empty when it may write, or no such file is there.
  static std::string WriteDenied(const std::string& strPortWWN, const char* pszFile);
  // The SCSI address "host:channel:target:lun" the kernel gives the OS
  // device ("/dev/sda", "sda", "/dev/sg2"); empty when it shows none.
  static std::string ScsiAddressOf(const std::string& strOSDevice);
  // The PCI address "0000:05:00.0" of the network device; empty when the
  // kernel shows it on no PCI function.
  static std::string PciAddressOf(const std::string& strDevice);
  // The network device that the VLAN device strDevice runs over ("eth0" for
  // "eth0.100"); empty when strDevice is no VLAN device or no device name.
  static std::string DeviceBelow(const std::string& strDevice);

 private:
  void ReadFcHost(const std::string& strRoot, const std::string& strPortWWN);
  void ReadDriver(const std::string& strRoot, const std::string& strAdapter);
  void Add(const char* pszKey, const char* pszJsonKey, const std::string& strValue);

  std::vector<SysfsLine> m_vecLines;
};
