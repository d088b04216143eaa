// fcoeagent on the Linux editions alone, as the Linux demo sets the machine
// up: the Linux core agent, vendor library and DCB service (in a network
// namespace of its own), a generated sysfs tree, a private bus. The dynamic
// loader's own record of every library it loaded shows that no part of the
// testbed took part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/agent_lifecycle/TestProcess.h"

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
  nlohmann::json Run(const std::vector<std::string>& vecArgs) {
    std::vector<std::string> vecAll{FromEnv("FCOEAGENT_SOURCE_DIR") + "/tools/scripts/demo-linux-machine.sh",
                                    FromEnv("FCOEAGENT_BUILD_DIR"), m_strMachine, "--json"};
    vecAll.insert(vecAll.end(), vecArgs.begin(), vecArgs.end());
    int nStatus = -1;
    std::string strAll;
    for (const auto& strLine : RunToEnd("/bin/bash", vecAll, m_mapEnv, &nStatus)) strAll += strLine + "\n";
    EXPECT_EQ(nStatus, 0) << strAll;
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

TEST_F(LinuxEdition, NothingOfTheMachineRunsAfterwards) {
  Run({"hbas"});
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string strCmdline = ReadFile((entry.path() / "cmdline").string());
    EXPECT_EQ(strCmdline.find(m_strMachine), std::string::npos) << entry.path() << ": " << strCmdline;
  }
}

}  // namespace
}  // namespace fcoetest
