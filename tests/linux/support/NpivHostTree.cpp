/*
 * Fills an FcSysfsTree with one physical host, two targets behind it and two virtual ports, and
 * returns the three host numbers. The order matters: the controller sits on the VLAN, which needs
 * its Ethernet device, and the number AddController returns is what the targets and virtual ports
 * are attached to. The tape target hangs on the first virtual port in the same way.
 */
#include "tests/linux/support/NpivHostTree.h"

namespace fcoetest::linux_tree {

NpivHost BuildNpivHost(FcSysfsTree& tree, int nMaxVports) {
  tree.AddEthernet("eth0", "00:1b:21:aa:bb:cc", "0000:05:00.1");
  tree.AddVlan("eth0.1002", "eth0");
  HostLayout host;
  host.ullWwpn = 0x2000001b21aabbccull;
  host.ullWwnn = 0x1000001b21aabbccull;
  host.dwFcId = 0x010101;
  host.nMaxVports = nMaxVports;
  FcfLayout fcf;
  fcf.nVlan = 1002;
  NpivHost machine;
  machine.nPhysical = tree.AddController("eth0.1002", host, fcf);
  tree.Set(tree.FcHost(machine.nPhysical) / "optionrom_version", std::nullopt);

  TargetLayout array;
  array.ullWwpn = 0x500601603ea01101ull;
  array.ullWwnn = 0x50060160bea01101ull;
  array.dwFcId = 0x010201;
  array.luns = {{0, 100ull << 20, 512, "ArrayOne", "SER-A0"},
                {1, 500 * kGiB, 4096, "ArrayOne", "SER-A1", false},
                {2, 3072 * kGiB, 512, "ArrayOne", "SER-A2"}};
  tree.AddTarget(machine.nPhysical, array);
  // The copy keeps the node name, so both targets appear as two ports of one array; port name, FC
  // id and LUNs must be replaced.
  TargetLayout second = array;
  second.ullWwpn = 0x500601613ea01101ull;
  second.dwFcId = 0x010202;
  second.luns = {{0, 8 * kGiB, 512, "ArrayOne", "SER-B0"}};
  tree.AddTarget(machine.nPhysical, second);

  machine.nVport0 = tree.AddVport(machine.nPhysical, 0x2001001b21aabbccull, 0x1001001b21aabbccull, 0x010301);
  machine.nVport1 = tree.AddVport(machine.nPhysical, 0x2002001b21aabbccull, 0x1002001b21aabbccull, 0x010302);
  TargetLayout tape;
  tape.ullWwpn = 0x21000024ff4c0010ull;
  tape.ullWwnn = 0x20000024ff4c0010ull;
  tape.dwFcId = 0x010401;
  tape.strVendor = "TAPECO";
  tape.luns = {{0, 1536 * kGiB, 512, "VirtualTape", "TP-0"}, {5, 64ull << 20, 512, "VirtualTape", ""}};
  tree.AddTarget(machine.nVport0, tape);
  return machine;
}

}  // namespace fcoetest::linux_tree
