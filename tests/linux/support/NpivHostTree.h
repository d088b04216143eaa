// The machine most Linux-edition tests run on: one software FCoE host with
// NPIV, as the fcoe driver sets it up on a VLAN of an Intel 82599 port.
//
//   eth0 (00:1b:21:aa:bb:cc, PCI 0000:05:00.1) -> eth0.1002 -> ctlr_0 -> host5
//   host5  20:00:00:1b:21:aa:bb:cc, online, fabric 10:00:00:05:1e:7a:00:01
//     target 50:06:01:60:3e:a0:11:01  LUN 0 100 MiB, LUN 1 500 GiB (4096-byte
//                                     blocks, no "inquiry" file), LUN 2 3 TiB
//     target 50:06:01:61:3e:a0:11:01  LUN 0 8 GiB
//   vport-5:0-0 -> host6  20:01:00:1b:21:aa:bb:cc
//     target 21:00:00:24:ff:4c:00:10  LUN 0 1536 GiB, LUN 5 64 MiB (no serial)
//   vport-5:0-1 -> host7  20:02:00:1b:21:aa:bb:cc, no targets
//
// Left out as drivers leave them out: optionrom_version, the FDMI texts of
// the virtual ports, the loop counters (-1).
#pragma once

#include "tests/linux/support/FcSysfsTree.h"

namespace fcoetest::linux_tree {

struct NpivHost {
  int nPhysical = 0;
  int nVport0 = 0;
  int nVport1 = 0;
};

NpivHost BuildNpivHost(FcSysfsTree& tree, int nMaxVports = 4);

constexpr std::uint64_t kGiB = 1ull << 30;

}  // namespace fcoetest::linux_tree
