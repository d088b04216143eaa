// make-sysfs-tree DIR [AxTxL]: lays out in DIR (which must not exist yet)
// the sysfs tree of a software FCoE host: eth0 with FCoE on its VLAN 1002,
// NPIV ports, targets and LUNs (the tests' standard machine), and eth1
// without FCoE; or, with a size, A adapters of T targets of L LUNs each (the
// large hosts the Linux edition is measured on).
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tests/linux/support/NpivHostTree.h"
#include "tests/linux/support/ScaledHostTree.h"

int main(int argc, char** argv) {
  const auto scale = argc == 3 ? fcoetest::linux_tree::HostScaleOf(argv[2]) : std::nullopt;
  if (argc < 2 || argc > 3 || (argc == 3 && !scale)) {
    std::fprintf(stderr, "usage: make-sysfs-tree DIR [ADAPTERSxTARGETSxLUNS]\n");
    return 2;
  }
  try {
    if (std::filesystem::exists(argv[1])) {
      std::fprintf(stderr, "make-sysfs-tree: %s exists already\n", argv[1]);
      return 1;
    }
    fcoetest::linux_tree::FcSysfsTree tree(argv[1]);
    if (scale) {
      fcoetest::linux_tree::BuildScaledHost(tree, *scale);
    } else {
      fcoetest::linux_tree::BuildNpivHost(tree);
      tree.AddEthernet("eth1", "00:1b:21:aa:bb:cd", "0000:05:00.0");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-sysfs-tree: %s\n", e.what());
    return 1;
  }
  return 0;
}
