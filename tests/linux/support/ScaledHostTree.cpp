/*
 * Fills a sysfs tree with a machine of chosen size and parses the text that gives the size.
 * HostScaleOf turns text into a bounded HostScale, which BuildScaledHost walks by adapter, target
 * and LUN. Each Ethernet device goes in before its VLAN and the VLAN before its controller, whose
 * host number then takes the targets.
 */
#include "tests/linux/support/ScaledHostTree.h"

#include <cstdio>

namespace fcoetest::linux_tree {

void BuildScaledHost(FcSysfsTree& tree, const HostScale& scale) {
  std::uint32_t dwFcId = 0x010000;
  for (int a = 0; a < scale.nAdapters; ++a) {
    const std::string strEth = "eth" + std::to_string(a);
    char szMac[24];
    std::snprintf(szMac, sizeof szMac, "00:1b:21:aa:%02x:00", a & 0xFF);
    char szPci[16];
    std::snprintf(szPci, sizeof szPci, "0000:%02x:00.0", (5 + a) & 0xFF);
    tree.AddEthernet(strEth, szMac, szPci);
    tree.AddVlan(strEth + ".1002", strEth);
    HostLayout host;
    const std::uint64_t ullBase = 0x001b21aa0000ull | (static_cast<std::uint64_t>(a) << 8);
    host.ullWwpn = 0x2000000000000000ull | ullBase;
    host.ullWwnn = 0x1000000000000000ull | ullBase;
    host.dwFcId = ++dwFcId;
    FcfLayout fcf;
    fcf.nVlan = 1002;
    const int nHost = tree.AddController(strEth + ".1002", host, fcf);
    for (int t = 0; t < scale.nTargets; ++t) {
      TargetLayout target;
      // Adapter 1, target 2 gives 0x5006016000010002; up to 4096 targets stay below bit 16, so
      // adapters never share a WWPN.
      target.ullWwpn = 0x5006016000000000ull | (static_cast<std::uint64_t>(a) << 16) | static_cast<std::uint64_t>(t);
      target.ullWwnn = target.ullWwpn | 0x80000000ull;
      target.dwFcId = ++dwFcId;
      for (int l = 0; l < scale.nLuns; ++l) {
        char szSerial[40];
        std::snprintf(szSerial, sizeof szSerial, "S%d-%d-%d", a, t, l);
        target.luns.push_back({static_cast<std::uint64_t>(l), (64ull << 20) << (l % 8), 512, "ArrayOne", szSerial});
      }
      tree.AddTarget(nHost, target);
    }
  }
}

std::optional<HostScale> HostScaleOf(const std::string& strText) {
  HostScale scale;
  char cEnd = 0;
  // The trailing %c catches leftovers: "4x64x8" converts three fields, "4x64x8k" four and "4x64"
  // two, so both are refused.
  if (std::sscanf(strText.c_str(), "%dx%dx%d%c", &scale.nAdapters, &scale.nTargets, &scale.nLuns, &cEnd) != 3 ||
      scale.nAdapters < 1 || scale.nAdapters > 64 || scale.nTargets < 0 || scale.nTargets > 4096 || scale.nLuns < 0 ||
      scale.nLuns > 256) {
    return std::nullopt;
  }
  return scale;
}

}  // namespace fcoetest::linux_tree
