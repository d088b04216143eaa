#include "tests/linux/support/Vn2vnHostTree.h"

#include <filesystem>
#include <string>

namespace fcoetest::linux_tree {
namespace {

NicLayout E1000e(bool bVirtio) {
  NicLayout nic;
  if (bVirtio) {
    nic.strVendor = "0x1af4";
    nic.strDevice = "0x1000";
    nic.strRevision = "0x00";
    nic.strDriver = "virtio_net";
    nic.bVirtio = true;
  } else {
    nic.strDevice = "0x10d3";  // 82574L
    nic.strRevision = "0x00";
    nic.strDriver = "e1000e";
  }
  return nic;
}

// The fcoe driver's host in VN2VN mode: logged in, but no fabric to name.
HostLayout Vn2vnPort(std::uint64_t ullWwpn, std::uint32_t dwFcId) {
  HostLayout host;
  host.ullWwpn = ullWwpn;
  host.ullWwnn = ullWwpn - 0x1000000000000000ull;
  host.dwFcId = dwFcId;
  host.ullFabric = 0;
  host.nMaxVports = 0xffff;
  host.bFdmi = false;
  return host;
}

// What the fcoe driver over an e1000e shows that the generator's defaults
// do not: FDMI attributes there but empty, the NIC's speed and frame size.
void AsTheFcoeDriverShowsIt(FcSysfsTree& tree, int nHost, const std::string& strNetDevice) {
  const auto fc = tree.FcHost(nHost);
  for (const char* pszName : {"manufacturer", "model", "model_description", "serial_number", "hardware_version",
                              "driver_version", "firmware_version", "optionrom_version"}) {
    tree.Set(fc / pszName, "\n");
  }
  tree.Set(fc / "fabric_name", "0x0\n");
  tree.Set(fc / "speed", "1 Gbit\n");
  tree.Set(fc / "supported_speeds", "1 Gbit\n");
  tree.Set(fc / "maxframe_size", "1452 bytes\n");
  tree.Set(fc / "symbolic_name", "fcoe v0.1 over " + strNetDevice + "\n");
}

}  // namespace

Vn2vnHost BuildVn2vnHost(FcSysfsTree& tree, const Vn2vnOptions& options) {
  tree.SetNextHost(0);
  tree.AddEthernet("eth0", "52:54:00:4b:00:01", "0000:00:04.0", E1000e(options.bVirtio));
  tree.AddEthernet("eth1", "52:54:00:4b:00:02", "0000:00:05.0", E1000e(options.bVirtio));
  std::string strInitiatorDevice = "eth0";
  std::string strTargetDevice = "eth1";
  if (options.bVlan) {
    strInitiatorDevice = "eth0." + std::to_string(kVn2vnVlan);
    strTargetDevice = "eth1." + std::to_string(kVn2vnVlan);
    tree.AddVlan(strInitiatorDevice, "eth0");
    tree.AddVlan(strTargetDevice, "eth1");
  }
  // The target side is enabled first, so it has the first controller and host.
  Vn2vnHost machine;
  machine.nTargetSide = tree.AddController(strTargetDevice, Vn2vnPort(kVn2vnTargetWwpn, 0x000002), std::nullopt);
  machine.nInitiator = tree.AddController(strInitiatorDevice, Vn2vnPort(kVn2vnInitiatorWwpn, 0x000001), std::nullopt);
  AsTheFcoeDriverShowsIt(tree, machine.nTargetSide, strTargetDevice);
  AsTheFcoeDriverShowsIt(tree, machine.nInitiator, strInitiatorDevice);

  TargetLayout lio;
  lio.ullWwpn = kVn2vnTargetWwpn;
  lio.ullWwnn = kVn2vnTargetWwpn - 0x1000000000000000ull;
  lio.dwFcId = 0x000002;
  lio.strVendor = "LIO-ORG";
  lio.strRoles = "FCP Target, FCP Initiator";
  // LIO ends the unit serial number with a NUL byte, counted in the page length.
  using namespace std::string_literals;
  lio.luns = {{0, 64ull << 20, 512, "FILEIO", "KTSAN0064M512\0"s},
              {1, 1ull << 30, 4096, "FILEIO", "KTSAN0001G4096\0"s}};
  tree.AddTarget(machine.nInitiator, lio);
  // The target side sees the initiator, which offers no SCSI target.
  TargetLayout initiator;
  initiator.ullWwpn = kVn2vnInitiatorWwpn;
  initiator.ullWwnn = kVn2vnInitiatorWwpn - 0x1000000000000000ull;
  initiator.dwFcId = 0x000001;
  initiator.strRoles = "FCP Initiator";
  tree.AddTarget(machine.nTargetSide, initiator);
  const std::string strRport = "rport-" + std::to_string(machine.nTargetSide) + ":0-0";
  const auto rport = tree.Root() / tree.HostFolder(machine.nTargetSide) / strRport;
  tree.Set(rport / "fc_remote_ports" / strRport / "scsi_target_id", "-1\n");
  std::filesystem::remove_all(rport / ("target" + std::to_string(machine.nTargetSide) + ":0:0"));
  if (options.bVport) {
    machine.nVport = tree.AddVport(machine.nInitiator, kVn2vnVportWwpn, kVn2vnVportWwpn - 0x1000000000000000ull, 0,
                                   "No Fabric Support");
  }
  return machine;
}

}  // namespace fcoetest::linux_tree
