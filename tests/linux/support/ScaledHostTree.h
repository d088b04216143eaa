// A large software FCoE host for measuring the Linux edition: nAdapters
// Intel ports eth0, eth1, ... each with FCoE on its VLAN 1002, every
// adapter's physical host logged in to a fabric and seeing nTargets targets
// of nLuns LUNs each (512-byte blocks, an "inquiry" file and a serial), the
// kernel's layout as FcSysfsTree writes it.
#pragma once

#include <optional>
#include <string>

#include "tests/linux/support/FcSysfsTree.h"

namespace fcoetest::linux_tree {

struct HostScale {
  int nAdapters = 1;
  int nTargets = 64;
  int nLuns = 8;
};

void BuildScaledHost(FcSysfsTree& tree, const HostScale& scale);

// "4x64x8" (adapters x targets x LUNs); empty for any other text.
std::optional<HostScale> HostScaleOf(const std::string& strText);

}  // namespace fcoetest::linux_tree
