// make-sysfs-tree DIR [SHAPE]: lays out in DIR (which must not exist yet) the
// sysfs tree of a software FCoE host: eth0 with FCoE on its VLAN 1002, NPIV
// ports, targets and LUNs (the tests' standard machine), and eth1 without
// FCoE. SHAPE AxTxL gives A adapters of T targets of L LUNs each instead (the
// large hosts the Linux edition is measured on). SHAPE "vn2vn" is the
// real-kernel test's machine (VN2VN SAN over two e1000e NICs); "vn2vn,vlan",
// "vn2vn,virtio" and "vn2vn,vport" add its VLAN devices, virtio NICs or a
// virtual port the kernel could not log in (any of them may be combined).
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "tests/linux/support/NpivHostTree.h"
#include "tests/linux/support/ScaledHostTree.h"
#include "tests/linux/support/Vn2vnHostTree.h"

namespace {

// "vn2vn,vlan,vport" -> the options; false for any other text.
bool Vn2vnShapeOf(const std::string& strShape, fcoetest::linux_tree::Vn2vnOptions& options) {
  if (strShape.rfind("vn2vn", 0) != 0) return false;
  for (size_t nAt = 5; nAt < strShape.size();) {
    if (strShape[nAt] != ',') return false;
    const size_t nEnd = std::min(strShape.find(',', nAt + 1), strShape.size());
    const std::string strWord = strShape.substr(nAt + 1, nEnd - nAt - 1);
    bool* pFlag = strWord == "vlan"     ? &options.bVlan
                  : strWord == "virtio" ? &options.bVirtio
                  : strWord == "vport"  ? &options.bVport
                                        : nullptr;
    if (pFlag == nullptr) return false;
    *pFlag = true;
    nAt = nEnd;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fcoetest::linux_tree::Vn2vnOptions vn2vn;
  const bool bVn2vn = argc == 3 && Vn2vnShapeOf(argv[2], vn2vn);
  const auto scale = argc == 3 && !bVn2vn ? fcoetest::linux_tree::HostScaleOf(argv[2]) : std::nullopt;
  if (argc < 2 || argc > 3 || (argc == 3 && !bVn2vn && !scale)) {
    std::fprintf(stderr, "usage: make-sysfs-tree DIR [ADAPTERSxTARGETSxLUNS | vn2vn[,vlan][,virtio][,vport]]\n");
    return 2;
  }
  try {
    if (std::filesystem::exists(argv[1])) {
      std::fprintf(stderr, "make-sysfs-tree: %s exists already\n", argv[1]);
      return 1;
    }
    fcoetest::linux_tree::FcSysfsTree tree(argv[1]);
    if (bVn2vn) {
      fcoetest::linux_tree::BuildVn2vnHost(tree, vn2vn);
    } else if (scale) {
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
