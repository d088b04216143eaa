// The machine's FCoE adapters as the kernel shows them in sysfs.
//
// An adapter is one FCoE controller (<sysfs>/bus/fcoe/devices/ctlr_N) with
// the SCSI host of its physical FC port, or an FC host of the FC transport
// that no controller claims. Its ports are that host and the NPIV hosts of
// its virtual ports (vport-H:C-N below the physical host); its targets are
// the remote ports with the FCP target role below each of those hosts, and
// its LUNs the SCSI devices of their SCSI targets. Every value comes from
// CSysfsTree, so one walk reads each attribute once per cache period.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hbaapi/KavelVendorTypes.h"
#include "linux/kavelhapi/SysfsTree.h"

namespace kavel::linuxlib {

struct FcLun {
  std::string strName;  // "5:0:0:1"
  std::string strPath;  // the SCSI device's folder
  std::uint64_t ullLun = 0;
  std::string strBlock;  // "sdb", or empty
  std::string strSg;     // "sg2", or empty
  std::string strBsg;    // "5:0:0:1" below bsg/, or empty
};

// The SCSI target number of a target whose number the kernel does not show.
constexpr HBA_UINT16 kUnknownTargetNumber = 0xFFFF;

struct FcTarget {
  std::string strPath;   // the remote port's folder
  std::string strRport;  // "rport-5:0-2"
  HBA_WWN wwnNode{};
  HBA_WWN wwnPort{};
  HBA_UINT32 dwFcId = 0;
  HBA_UINT16 wBus = 0;
  HBA_UINT16 wTarget = 0;
  size_t nPort = 0;  // index into FcAdapter::ports
  std::vector<FcLun> luns;
};

struct FcPort {
  std::string strHost;       // "host5"; empty for a virtual port without a host
  std::string strHostPath;   // the SCSI host's folder
  std::string strVportPath;  // the vport folder; empty for the physical port
  HBA_WWN wwnNode{};
  HBA_WWN wwnPort{};
  HBA_UINT32 dwFcId = 0;
  HBA_UINT8 bType = KAVEL_PORT_TYPE_PHYSICAL_NOFABRIC;
  HBA_UINT32 dwIndex = 0;  // the vport number + 1; 0 for the physical port
  HBA_WWN wwnFabric{};
  bool bLoggedIn = false;     // online; for a virtual port also "Active"
  std::string strVportState;  // vport_state of a virtual port ("No Fabric Support")
};

struct FcAdapter {
  std::string strName;  // the library's adapter name
  std::string strCtlr;  // "ctlr_0"; empty for a host without controller
  HBA_UINT32 dwControllerId = 0;
  std::string strCtlrPath;
  std::string strNetDevice;          // the controller's network device ("eth0.1002")
  std::string strPhysicalDevice;     // the Ethernet device below it ("eth0")
  std::vector<FcPort> ports;         // ports[0] is the physical port
  std::vector<FcTarget> targets;     // filled by CFcMachine::ReadTargets
  std::vector<FcTarget> otherPorts;  // the remote ports that are no FCP targets (no LUNs), likewise
  HBA_WWN wwnFcf{};                  // switch name of the controller's FCF

  std::string FcHostPath(size_t nPort) const;  // "class/fc_host/hostN" of a port
};

// The VLAN id of a VLAN device by its name; empty when it has none.
using VlanLookup = std::function<std::optional<HBA_UINT16>(const std::string&)>;

class CFcMachine {
 public:
  // lookup: how a VLAN device's id is found; by default the kernel is asked
  // (netlink), but only about the machine's own /sys, never about a tree.
  explicit CFcMachine(CSysfsTree& tree, VlanLookup lookup = {}) : m_tree(tree), m_lookup(std::move(lookup)) {}

  // Every adapter with its ports, in controller order, then the other hosts.
  std::vector<FcAdapter> Adapters();
  std::optional<FcAdapter> AdapterNamed(const std::string& strName);
  // The adapter a device path "\DEVICE\<x>" names: <x> is its name, its
  // network device, the Ethernet device below it, its host or its interface
  // GUID (any letter case). Among several, the first logged-in one.
  std::optional<FcAdapter> AdapterForDevice(const std::string& strDevice);
  std::optional<FcAdapter> AdapterWithPort(const HBA_WWN& wwnPort);

  void ReadTargets(FcAdapter& adapter);
  // VLAN entries of the adapter's Ethernet device (KAVEL_VLAN_ENTRY).
  std::vector<KAVEL_VLAN_ENTRY> Vlans(const FcAdapter& adapter);
  // The interface GUID of the adapter's Ethernet device; empty when unknown.
  std::string InterfaceGuid(const FcAdapter& adapter);
  // The folder of the PCI function of the adapter's Ethernet device, below
  // the root; empty when it has none.
  std::string PciFunction(const FcAdapter& adapter);
  // The driver of the adapter's Ethernet device ("e1000e"); empty when unknown.
  std::string NetDriver(const FcAdapter& adapter);
  // The port WWNs of every FC host and virtual port of the machine.
  std::vector<std::uint64_t> PortNamesInUse();

  CSysfsTree& Tree() { return m_tree; }

 private:
  std::optional<FcAdapter> ControllerAdapter(const std::string& strCtlr);
  std::optional<FcAdapter> HostAdapter(const std::string& strHost, const std::string& strHostPath);
  void ReadPorts(FcAdapter& adapter, const std::string& strHost, const std::string& strHostPath);
  FcPort ReadPhysicalPort(const std::string& strHost, const std::string& strHostPath);
  FcPort ReadVirtualPort(const std::string& strHostPath, const std::string& strVport);
  void ReadPortTargets(FcAdapter& adapter, size_t nPort);
  FcTarget ReadRemotePort(const std::string& strPath, const std::string& strRport, bool& bTarget);
  std::vector<FcLun> ReadLuns(const std::string& strRportPath);
  std::optional<FcLun> ReadLun(const std::string& strTargetPath, const std::string& strName);
  HBA_WWN SelectedFcfSwitch(const std::string& strCtlrPath);
  std::optional<HBA_UINT16> ControllerVlan(const FcAdapter& adapter);
  std::string PhysicalDeviceOf(const std::string& strNetDevice);

  CSysfsTree& m_tree;
  VlanLookup m_lookup;
};

// "rport-5:0-2" -> 0 (the channel); "vport-5:0-1" -> 1 (the number).
std::optional<std::uint32_t> NumberAfter(const std::string& str, char cSeparator);

}  // namespace kavel::linuxlib
