// fcoeagent on the Linux editions alone, as the Linux demo sets the machine
// up: the Linux core agent, vendor library and DCB service (in a network
// namespace of its own), a generated sysfs tree, a private bus. The dynamic
// loader's own record of every library it loaded shows that no part of the
// testbed took part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/agent_lifecycle/TestProcess.h"
#include "tests/linux/support/Vn2vnHostTree.h"

namespace fcoetest {
namespace {

namespace fs = std::filesystem;

std::string FromEnv(const char* pszName) {
  const char* psz = std::getenv(pszName);
  return psz != nullptr ? psz : "";
}

class LinuxEdition : public testing::Test {
 protected:
  // The demo machine's run of fcoeagent with the arguments; its output.
  nlohmann::json Run(const std::vector<std::string>& vecArgs, int* pnStatus = nullptr) {
    std::vector<std::string> vecAll{FromEnv("FCOEAGENT_SOURCE_DIR") + "/tools/scripts/demo-linux-machine.sh",
                                    FromEnv("FCOEAGENT_BUILD_DIR"), m_strMachine, "--json"};
    vecAll.insert(vecAll.end(), vecArgs.begin(), vecArgs.end());
    int nStatus = -1;
    std::string strAll;
    for (const auto& strLine : RunToEnd("/bin/bash", vecAll, m_mapEnv, &nStatus)) strAll += strLine + "\n";
    if (pnStatus == nullptr) {
      EXPECT_EQ(nStatus, 0) << strAll;
    } else {
      *pnStatus = nStatus;
    }
    return nlohmann::json::parse(strAll, nullptr, false);
  }

  // Every library the loader brought in, over all processes of the run.
  std::string LoadedLibraries() const {
    std::string strAll;
    for (const auto& entry : fs::directory_iterator(m_dir.Path())) {
      if (entry.path().filename().string().rfind("ld.", 0) == 0) strAll += ReadFile(entry.path().string());
    }
    return strAll;
  }

  TempDir m_dir{"linux-edition"};
  const std::string m_strMachine = m_dir.File("machine");
  std::map<std::string, std::string> m_mapEnv{{"LD_DEBUG", "libs"}, {"LD_DEBUG_OUTPUT", m_dir.File("ld")}};
};

TEST_F(LinuxEdition, ShowGoesThroughTheLinuxCoreAgentVendorLibraryAndDcbServiceOnly) {
  const auto tree = Run({"show"});
  ASSERT_TRUE(tree.is_object());
  // eth1 of the tree has no FCoE: the core agent leaves it out.
  ASSERT_EQ(tree["adapters"].size(), 1u) << tree.dump(2);
  const auto& eth0 = tree["adapters"][0];
  EXPECT_EQ(eth0["adapter"], "eth0");
  // The core agent's adapter record names the device as the vendor library
  // does; the vendor library resolves the adapter to its FCoE controller.
  EXPECT_EQ(eth0["adapterInfo"], "\\DEVICE\\{6E657464-6576-8000-8000-001B21AABBCC}");
  EXPECT_EQ(eth0["hbaName"], "kavel-eth0.1002");
  // The DCB service answered from the kernel: the veth eth0 has no DCB.
  EXPECT_EQ(eth0["link"], "DCB disabled");
  EXPECT_EQ(eth0["pci"], "PCI bus 5, device 0, function 1");
  EXPECT_EQ(eth0["pciAddress"], "0000:05:00.1");
  EXPECT_EQ(eth0["speedBitsPerSecond"].is_number(),
            eth0["speed"].get<std::string>().find("Gbit/s") != std::string::npos)
      << eth0.dump(2);
  // The disks as lsscsi shows them: the kernel's host:channel:target:lun.
  std::vector<nlohmann::json> vecLuns;
  const std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& value) {
    if (value.is_object() && value.contains("scsiLun")) vecLuns.push_back(value);
    if (value.is_structured()) {
      for (const auto& member : value) collect(member);
    }
  };
  collect(eth0);
  for (const auto& lun : vecLuns) {
    const std::string strAddress = lun["scsiAddress"];
    EXPECT_EQ(std::count(strAddress.begin(), strAddress.end(), ':'), 3) << lun.dump(2);
  }
  const size_t nLuns = vecLuns.size();
  EXPECT_GT(nLuns, 0u) << tree.dump(2);
  EXPECT_EQ(eth0["fabrics"].size(), 2u);
  ASSERT_EQ(eth0["vlans"].size(), 1u);
  EXPECT_EQ(eth0["vlans"][0]["id"], 1002);

  const std::string strTrace = ReadFile(m_strMachine + "/FcoeAgnt.txt");
  EXPECT_NE(strTrace.find("Exiting GetDCB_FcoeLinkStatus() - DCB Disabled"), std::string::npos) << strTrace;
  EXPECT_NE(ReadFile(m_strMachine + "/run/kaveldcbd.log").find("eth0: DCB is reported as switched off"),
            std::string::npos);

  const std::string strLoaded = LoadedLibraries();
  ASSERT_FALSE(strLoaded.empty()) << "the loader wrote no record";
  for (const char* pszLinux : {"/linux/coreagent/libCoreAgnt.so", "/linux/kavelhapi/libkavelhapi.so"}) {
    EXPECT_NE(strLoaded.find(pszLinux), std::string::npos) << pszLinux;
  }
  // Neither loaded nor even looked for (the tree generator is a testbed
  // program, but no library).
  // (Plain search: std::regex warns in GCC 12's optimised sanitizer builds.)
  for (size_t nPos = strLoaded.find("/testbed/"); nPos != std::string::npos;
       nPos = strLoaded.find("/testbed/", nPos + 1)) {
    const std::string strPath = strLoaded.substr(nPos, strLoaded.find_first_of(" \n", nPos) - nPos);
    EXPECT_EQ(strPath.find(".so"), std::string::npos) << strPath;
  }
}

// The real kernel's VN2VN machine, with one odd attribute at a time: the
// object it belongs to is still listed (the field unknown, null) or its
// query fails with a reason; nothing else is lost and nothing aborts.
TEST_F(LinuxEdition, OneOddAttributeHidesNothingAndFailsNothingElse) {
  using linux_tree::FcSysfsTree;
  struct Case {
    const char* pszName;
    linux_tree::Vn2vnOptions options;
    std::function<void(FcSysfsTree&, const linux_tree::Vn2vnHost&)> fnOdd;
    const char* pszShowError = nullptr;  // the query that fails for the object, with its reason
  };
  const auto rport = [](FcSysfsTree& tree, int nHost) {
    const std::string strRport = "rport-" + std::to_string(nHost) + ":0-0";
    return tree.Root() / tree.HostFolder(nHost) / strRport / "fc_remote_ports" / strRport;
  };
  const Case cases[] = {
      {"as generated", {}, [](FcSysfsTree&, const linux_tree::Vn2vnHost&) {}},
      {"on VLAN devices, virtio NICs",
       {.bVlan = true, .bVirtio = true},
       [](FcSysfsTree&, const linux_tree::Vn2vnHost&) {}},
      {"target port_name unknown",
       {},
       [&](FcSysfsTree& tree, const linux_tree::Vn2vnHost& h) {
         tree.Set(rport(tree, h.nInitiator) / "port_name", "unknown\n");
       },
       "target-without-wwpn"},
      {"empty scsi_target_id",
       {},
       [&](FcSysfsTree& tree, const linux_tree::Vn2vnHost& h) {
         tree.Set(rport(tree, h.nInitiator) / "scsi_target_id", "\n");
       }},
      {"no statistics folder",
       {},
       [](FcSysfsTree& tree, const linux_tree::Vn2vnHost& h) {
         fs::remove_all(fs::canonical(tree.FcHost(h.nInitiator)) / "statistics");
       }},
      {"symbolic_name not UTF-8",
       {},
       [](FcSysfsTree& tree, const linux_tree::Vn2vnHost& h) {
         tree.Set(tree.FcHost(h.nInitiator) / "symbolic_name", "fcoe \xff\xfe over eth0\n");
       }},
      {"port_state not UTF-8",
       {},
       [](FcSysfsTree& tree, const linux_tree::Vn2vnHost& h) {
         tree.Set(tree.FcHost(h.nInitiator) / "port_state", "On\xc3line\n");
       }},
      {"supported_speeds not UTF-8",
       {},
       [](FcSysfsTree& tree, const linux_tree::Vn2vnHost& h) {
         tree.Set(tree.FcHost(h.nInitiator) / "supported_speeds", "10 \x80\x80 Gbit\n");
       }},
      {"no disk size",
       {},
       [](FcSysfsTree& tree, const linux_tree::Vn2vnHost&) {
         fs::remove(fs::canonical(tree.Root() / "class/block/sdb") / "size");
       }},
  };
  // One case at a time, each to its end whatever an earlier one found.
  const auto check = [&](const Case& c) {
    const fs::path folder = m_dir.File("tree");
    fs::remove_all(folder);
    {
      FcSysfsTree tree(folder);
      c.fnOdd(tree, linux_tree::BuildVn2vnHost(tree, c.options));
    }
    m_mapEnv["DEMO_LINUX_TREE"] = folder.string();
    int nStatus = -1;
    const auto hba = Run({"hba", "--adapter", "eth0"}, &nStatus);
    ASSERT_TRUE(hba.is_object()) << "no JSON";
    EXPECT_EQ(nStatus, 0) << hba.dump(2);
    EXPECT_EQ(hba["adapter"]["pci"], "PCI bus 0, device 4, function 0");
    if (c.options.bVlan) {
      // The VLAN device that FCoE runs on names the adapter below it.
      const auto byVlan = Run({"hba", "--adapter", "eth0." + std::to_string(linux_tree::kVn2vnVlan)}, &nStatus);
      EXPECT_EQ(nStatus, 0) << byVlan.dump(2);
      EXPECT_EQ(byVlan.value("/adapter/portWWN"_json_pointer, std::string()),
                hba.value("/adapter/portWWN"_json_pointer, std::string("?")));
    }
    const auto tree = Run({"show"}, &nStatus);
    ASSERT_TRUE(tree.is_object()) << "no JSON";
    ASSERT_EQ(tree["adapters"].size(), 2u) << tree.dump(2);
    const auto& eth0 = tree["adapters"][0];
    ASSERT_EQ(eth0["fabrics"].size(), 1u) << eth0.dump(2);
    const auto& ports = eth0["fabrics"][0]["ports"];
    ASSERT_EQ(ports.size(), 1u);
    if (c.pszShowError != nullptr) {
      EXPECT_NE(nStatus, 0);
      EXPECT_EQ(tree["error"]["code"], c.pszShowError) << tree.dump(2);
      return;
    }
    EXPECT_EQ(nStatus, 0) << tree.dump(2);
    ASSERT_EQ(ports[0]["targets"].size(), 1u) << ports.dump(2);
    const auto& luns = ports[0]["targets"][0]["luns"];
    ASSERT_EQ(luns.size(), 2u);
    EXPECT_EQ(luns[1]["fcpLun"], "0x0001000000000000");
    // A capacity the kernel does not give is not 0 bytes.
    EXPECT_EQ(luns[1]["capacityBytes"].is_null(), std::string(c.pszName) == "no disk size") << luns[1].dump(2);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    check(c);
  }
}

// FCoE on a veth: the vendor library sees it, the core agent counts no
// adapter there. fcoeagent names the device and why, beside the adapters it
// lists, and as the cause when it can list none.
TEST_F(LinuxEdition, DevicesThatCarryFcoeButAreNoAdaptersAreExplained) {
  for (const bool bWithNic : {true, false}) {
    SCOPED_TRACE(bWithNic ? "beside an adapter" : "alone");
    const fs::path folder = m_dir.File("tree");
    fs::remove_all(folder);
    {
      linux_tree::FcSysfsTree tree(folder);
      if (bWithNic) linux_tree::BuildVn2vnHost(tree);
      tree.AddVirtualEthernet("veth0", "7a:00:00:00:00:01");
      linux_tree::HostLayout host;
      host.ullWwpn = 0x20007a0000000001ull;
      host.ullWwnn = 0x10007a0000000001ull;
      tree.AddController("veth0", host, std::nullopt);
    }
    m_mapEnv["DEMO_LINUX_TREE"] = folder.string();
    int nStatus = -1;
    const auto hbas = Run({"hbas"}, &nStatus);
    ASSERT_TRUE(hbas.is_object());
    ASSERT_EQ(hbas["notAdapters"].size(), 1u) << hbas.dump(2);
    EXPECT_EQ(hbas["notAdapters"][0]["device"], "veth0");
    EXPECT_NE(hbas["notAdapters"][0]["reason"].get<std::string>().find("no PCI function"), std::string::npos);
    EXPECT_EQ(nStatus == 0, bWithNic) << hbas.dump(2);
    EXPECT_EQ(hbas.value("/error/code"_json_pointer, std::string()), bWithNic ? "" : "fcoe-devices-not-adapters");
  }
}

TEST_F(LinuxEdition, NothingOfTheMachineRunsAfterwards) {
  Run({"hbas"});
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string strCmdline = ReadFile((entry.path() / "cmdline").string());
    EXPECT_EQ(strCmdline.find(m_strMachine), std::string::npos) << entry.path() << ": " << strCmdline;
  }
}

}  // namespace
}  // namespace fcoetest
