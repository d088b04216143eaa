// Network devices of a sysfs tree of the test's own, and the reading of PCI
// bus names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/NetDevices.h"
#include "tests/hbaapi/HbaApiTestSupport.h"

namespace {

namespace fs = std::filesystem;
using tov::platform::PciAddress;

// Bus and slot are judged apart, so a bad part clears only its own flag and numbers. In
// "0000:05:20.0" the bus stays 5, but device 0x20 is 32, above the highest device number 31, so
// device and function read as 0. In "0000:005:03.1" the bus fails and the slot still reads as 3
// and 1.
TEST(NetDevices, PciBusNamesAreReadPartByPart) {
  const struct {
    const char* pszName;
    bool bBus;
    unsigned uBus;
    bool bSlot;
    unsigned uDevice;
    unsigned uFunction;
  } cases[] = {
      {"0000:05:03.1", true, 5, true, 3, 1},     {"0000:FF:1f.7", true, 255, true, 31, 7},
      {"10000:e1:00.0", true, 0xe1, true, 0, 0}, {"0000:05:20.0", true, 5, false, 0, 0},
      {"0000:05:03.8", true, 5, false, 0, 0},    {"0000:005:03.1", false, 0, true, 3, 1},
      {"0000:zz:03.1", false, 0, true, 3, 1},    {"0000:05:031", true, 5, false, 0, 0},
      {"0000:05:03.1:2", false, 0, false, 0, 0}, {"05:03.1", false, 0, false, 0, 0},
      {"1-1:1.0", false, 0, false, 0, 0},        {"", false, 0, false, 0, 0},
      {"xyz0:05:03.1", false, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const PciAddress address = tov::platform::ParsePciAddress(c.pszName);
    EXPECT_EQ(address.bBusValid, c.bBus);
    EXPECT_EQ(address.dwBus, c.uBus);
    EXPECT_EQ(address.bSlotValid, c.bSlot);
    EXPECT_EQ(address.dwDevice, c.uDevice);
    EXPECT_EQ(address.dwFunction, c.uFunction);
  }
}

TEST(NetDevices, DevicesAreListedInNameOrderFromSysfsPath) {
  const fs::path root = hbaapitest::MakeTempDir("netdevices");
  // This root ends in a slash and the one in the GUID test does not, so both forms of SYSFS_PATH
  // have to work.
  setenv("SYSFS_PATH", (root.string() + "/").c_str(), 1);
  auto& devices = tov::platform::GetNetDevices();
  // The old entry shows that a failed listing empties the vector instead of leaving earlier names
  // in it.
  std::vector<std::string> vecNames = {"stale"};
  EXPECT_FALSE(devices.List(vecNames)) << "no class folder";
  EXPECT_TRUE(vecNames.empty());

  for (const char* pszName : {"eth2", "eth10", "lo", "enp5s0f1"}) fs::create_directories(root / "class/net" / pszName);
  fs::create_directories(root / "devices/pci0000:00/0000:05:00.1");
  // The link target is relative to the folder holding the link, so three steps up from
  // class/net/enp5s0f1 lead back to the root.
  fs::create_symlink("../../../devices/pci0000:00/0000:05:00.1", root / "class/net/enp5s0f1/device");
  ASSERT_TRUE(devices.List(vecNames));
  // Names sort as text, not by number: "eth10" comes before "eth2" because '1' is less than '2'.
  EXPECT_EQ(vecNames, (std::vector<std::string>{"enp5s0f1", "eth10", "eth2", "lo"}));

  PciAddress address;
  ASSERT_TRUE(devices.GetPciAddress("enp5s0f1", address));
  EXPECT_TRUE(address.bBusValid && address.bSlotValid);
  EXPECT_EQ(address.dwBus, 5u);
  EXPECT_EQ(address.dwFunction, 1u);
  // The third name would reach a real device if it were simply joined to the path, yet it must be
  // refused. The address still holds the values of enp5s0f1 at first, so the flags also prove that
  // a failure resets it.
  for (const char* pszName : {"lo", "missing", "../net/enp5s0f1", ""}) {
    EXPECT_FALSE(devices.GetPciAddress(pszName, address)) << pszName;
    EXPECT_FALSE(address.bBusValid || address.bSlotValid);
  }
  unsetenv("SYSFS_PATH");
  fs::remove_all(root);
}

}  // namespace

TEST(NetDevices, InterfaceGuidIsFormedFromThePermanentAddressOnly) {
  const fs::path root = hbaapitest::MakeTempDir("netguid");
  setenv("SYSFS_PATH", root.string().c_str(), 1);
  // A null type leaves addr_assign_type out altogether, which is the case of eth4.
  auto write = [&](const std::string& strDevice, const char* pszAddress, const char* pszType) {
    fs::create_directories(root / "class/net" / strDevice);
    std::ofstream(root / "class/net" / strDevice / "address") << pszAddress << "\n";
    if (pszType != nullptr) std::ofstream(root / "class/net" / strDevice / "addr_assign_type") << pszType << "\n";
  };
  write("eth0", "00:1b:21:aa:bb:cc", "0");
  write("eth0.1002", "00:1b:21:aa:bb:cc", "2");  // stolen from eth0: not its own
  write("eth1", "02:00:00:00:00:01", "3");       // set by a user
  write("eth2", "00:00:00:00:00:00", "0");
  write("eth3", "00:1b:21:aa:bb", "0");
  write("eth4", "00:1b:21:aa:bb:cd", nullptr);
  auto& devices = tov::platform::GetNetDevices();
  std::string strGuid;
  ASSERT_TRUE(devices.GetInterfaceGuid("eth0", strGuid));
  // The last twelve digits are the address of eth0 in upper case without its colons.
  EXPECT_EQ(strGuid, "{6E657464-6576-8000-8000-001B21AABBCC}");
  for (const char* pszName : {"eth0.1002", "eth1", "eth2", "eth3", "eth4", "missing", "../x"}) {
    EXPECT_FALSE(devices.GetInterfaceGuid(pszName, strGuid)) << pszName;
    EXPECT_TRUE(strGuid.empty());
  }
  unsetenv("SYSFS_PATH");
  fs::remove_all(root);
}
