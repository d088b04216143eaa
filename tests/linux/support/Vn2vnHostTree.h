// The machine of the real-kernel test as Debian's 6.1 kernel lays it out:
// two e1000e NICs on one emulated hub, the kernel's software FCoE on each in
// VN2VN mode (FCoE without a switch: no FCF, fabric name 0), the initiator
// on eth0 and LIO's tcm_fc target on eth1.
//
//   eth1 (52:54:00:4b:00:02, PCI 0000:00:05.0, e1000e) -> ctlr_0 -> host0
//   eth0 (52:54:00:4b:00:01, PCI 0000:00:04.0, e1000e) -> ctlr_1 -> host1
//   host0  the target side (enabled first): its remote port is the
//          initiator ("FCP Initiator", no SCSI target)
//   host1  20:00:52:54:00:4b:00:01, port id 0x000001, online, fabric name 0x0
//     rport "FCP Target, FCP Initiator" 20:00:52:54:00:4b:00:02, LIO-ORG FILEIO
//       LUN 0 64 MiB (512-byte blocks), LUN 1 1 GiB (4096-byte blocks)
//
// As the kernel writes them: FDMI texts empty, 1 Gbit, 1452-byte frames.
//
// Options give the other shapes seen there: the controllers on VLAN devices
// eth0.100 and eth1.100, virtio NICs (a virtio device between net device
// and PCI function), and a virtual port of the initiator in "No Fabric
// Support", as vport_create leaves it without a switch.
#pragma once

#include "tests/linux/support/FcSysfsTree.h"

namespace fcoetest::linux_tree {

struct Vn2vnOptions {
  bool bVlan = false;
  bool bVirtio = false;
  bool bVport = false;
};

struct Vn2vnHost {
  int nInitiator = 0;
  int nTargetSide = 0;
  int nVport = -1;  // -1: none
};

constexpr std::uint64_t kVn2vnInitiatorWwpn = 0x20005254004b0001ull;
constexpr std::uint64_t kVn2vnTargetWwpn = 0x20005254004b0002ull;
constexpr std::uint64_t kVn2vnVportWwpn = 0x20995254004b0001ull;
constexpr int kVn2vnVlan = 100;

Vn2vnHost BuildVn2vnHost(FcSysfsTree& tree, const Vn2vnOptions& options = {});

}  // namespace fcoetest::linux_tree
