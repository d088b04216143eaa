// The machine of the real-kernel test as Debian's 6.1 kernel lays it out:
// two e1000e NICs on one emulated hub, the kernel's software FCoE on each in
// VN2VN mode (FCoE without a switch: no FCF, fabric name 0), the initiator
// on eth0 and LIO's tcm_fc target on eth1.
//
//   eth0 (52:54:00:12:34:56, PCI 0000:00:03.0, e1000e) -> ctlr_0 -> host5
//   eth1 (52:54:00:12:34:57, PCI 0000:00:04.0, e1000e) -> ctlr_1 -> host6
//   host5  20:00:52:54:00:12:34:56, online, fabric name 0
//     rport "FCP Target, FCP Initiator" 20:00:52:54:00:12:34:57
//       LUN 0 64 MiB (512-byte blocks), LUN 1 1 GiB (4096-byte blocks)
//   host6  the target side: its remote port is the initiator ("FCP Initiator")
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

constexpr std::uint64_t kVn2vnInitiatorWwpn = 0x2000525400123456ull;
constexpr std::uint64_t kVn2vnTargetWwpn = 0x2000525400123457ull;
constexpr std::uint64_t kVn2vnVportWwpn = 0x2001525400123456ull;
constexpr int kVn2vnVlan = 100;

Vn2vnHost BuildVn2vnHost(FcSysfsTree& tree, const Vn2vnOptions& options = {});

}  // namespace fcoetest::linux_tree
