// make-sysfs-tree DIR: lays out in DIR (which must not exist yet) the sysfs
// tree of a software FCoE host: eth0 with FCoE on its VLAN 1002, NPIV ports,
// targets and LUNs (the tests' standard machine), and eth1 without FCoE.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tests/linux/support/NpivHostTree.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sysfs-tree DIR\n");
    return 2;
  }
  try {
    if (std::filesystem::exists(argv[1])) {
      std::fprintf(stderr, "make-sysfs-tree: %s exists already\n", argv[1]);
      return 1;
    }
    fcoetest::linux_tree::FcSysfsTree tree(argv[1]);
    fcoetest::linux_tree::BuildNpivHost(tree);
    tree.AddEthernet("eth1", "00:1b:21:aa:bb:cd", "0000:05:00.0");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-sysfs-tree: %s\n", e.what());
    return 1;
  }
  return 0;
}
