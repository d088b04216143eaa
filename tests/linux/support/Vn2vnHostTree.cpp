#include "tests/linux/support/Vn2vnHostTree.h"

#include <filesystem>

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
  host.bFdmi = false;  // fcoe registers no FDMI texts
  return host;
}

}  // namespace

Vn2vnHost BuildVn2vnHost(FcSysfsTree& tree, const Vn2vnOptions& options) {
  tree.AddEthernet("eth0", "52:54:00:12:34:56", "0000:00:03.0", E1000e(options.bVirtio));
  tree.AddEthernet("eth1", "52:54:00:12:34:57", "0000:00:04.0", E1000e(options.bVirtio));
  std::string strInitiatorDevice = "eth0";
  std::string strTargetDevice = "eth1";
  if (options.bVlan) {
    strInitiatorDevice = "eth0." + std::to_string(kVn2vnVlan);
    strTargetDevice = "eth1." + std::to_string(kVn2vnVlan);
    tree.AddVlan(strInitiatorDevice, "eth0");
    tree.AddVlan(strTargetDevice, "eth1");
  }
  Vn2vnHost machine;
  machine.nInitiator = tree.AddController(strInitiatorDevice, Vn2vnPort(kVn2vnInitiatorWwpn, 0x0e2d41), std::nullopt);
  machine.nTargetSide = tree.AddController(strTargetDevice, Vn2vnPort(kVn2vnTargetWwpn, 0x0e7a05), std::nullopt);
  tree.Set(tree.FcHost(machine.nInitiator) / "symbolic_name", "fcoe v0.1 over " + strInitiatorDevice + "\n");

  TargetLayout lio;
  lio.ullWwpn = kVn2vnTargetWwpn;
  lio.ullWwnn = kVn2vnTargetWwpn - 0x1000000000000000ull;
  lio.dwFcId = 0x0e7a05;
  lio.strVendor = "LIO-ORG";
  lio.strRoles = "FCP Target, FCP Initiator";
  lio.luns = {{0, 64ull << 20, 512, "lun0", "kavel-lun-0"}, {1, 1ull << 30, 4096, "lun1", "kavel-lun-1"}};
  tree.AddTarget(machine.nInitiator, lio);
  // The target side sees the initiator, which offers no SCSI target.
  TargetLayout initiator;
  initiator.ullWwpn = kVn2vnInitiatorWwpn;
  initiator.ullWwnn = kVn2vnInitiatorWwpn - 0x1000000000000000ull;
  initiator.dwFcId = 0x0e2d41;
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
