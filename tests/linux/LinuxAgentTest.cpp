// fcoeagent --json over the Linux vendor library on a generated sysfs tree:
// what the agent reports is what the tree says, and virtual ports created
// and deleted through it change the tree as the kernel would.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/agent_lifecycle/AgentFixture.h"
#include "tests/linux/support/KernelStandIn.h"
#include "tests/linux/support/NpivHostTree.h"
#include "tests/linux/support/Vn2vnHostTree.h"

namespace fcoetest {
namespace {

namespace fs = std::filesystem;
using linux_tree::FcSysfsTree;
using linux_tree::kGiB;

// The trailing backslash is part of the key path. The constructor of LinuxMachine sets
// InstalledQora_FCOE under it to the string "1", not to a number.
constexpr const wchar_t* kQoraKey = L"SOFTWARE\\KAVEL\\Network_Services\\Qora\\";
// These ids are compared as text with a message's "idText", so prefix, digit count and upper case
// must match what the agent prints.
constexpr const char* kMsgVPortLimit = "0x370000CC";
constexpr const char* kMsgWWPNInUse = "0x370000CD";
constexpr const char* kMsgDeletePhysical = "0x370000D6";

// Without FCOEAGENT_BUILD_DIR the path is relative to the current folder, so "linux/kavelhapi"
// becomes "./linux/kavelhapi" and the tests then have to be started in the build folder.
std::string BuildPath(const std::string& strRelative) {
  const char* psz = std::getenv("FCOEAGENT_BUILD_DIR");
  return std::string(psz != nullptr ? psz : ".") + "/" + strRelative;
}

// The agent over the Linux library: the core agent of the testbed names
// the Ethernet device eth0; everything else comes from the tree.
class LinuxMachine {
 public:
  // bVn2vn: the real-kernel test's machine (eth0 the initiator of a VN2VN SAN).
  explicit LinuxMachine(int nMaxVports = 4, bool bVn2vn = false)
      : m_tree(fs::path(m_machine.Dir().Path()) / "sys"), m_host(BuildHost(m_tree, nMaxVports, bVn2vn)) {
    m_machine.SetString(kQoraKey, L"InstalledQora_FCOE", L"1");
    fs::create_directories(m_machine.Dir().File("dev"));
    WriteFile(m_machine.Dir().File("topology.json"),
              R"({"adapters": [{"name": "eth0", "fcoe": true,
                  "core": {"adapterInstance": "PCI\\VEN_8086&DEV_10FB\\0005"}}]})");
    // A reference to the machine's own map, which Json hands to each agent run. With a copy, the
    // settings below would never reach the agent.
    auto& env = m_machine.Env();
    env["KAVELHAPI_TOPOLOGY"] = m_machine.Dir().File("topology.json");
    env["LD_LIBRARY_PATH"] = BuildPath("linux/kavelhapi");
    env["SYSFS_PATH"] = m_tree.Root().string();
    env["KAVELHAPI_DEV_PATH"] = m_machine.Dir().File("dev");
  }

  // Static because the constructor calls it while m_host is still being initialised, so it may use
  // only its arguments. The VN2VN tree begins without virtual ports: the other two host numbers
  // are -1 and must not be used as hosts, and nMaxVports has no effect there.
  static linux_tree::NpivHost BuildHost(FcSysfsTree& tree, int nMaxVports, bool bVn2vn) {
    if (!bVn2vn) return BuildNpivHost(tree, nMaxVports);
    return {linux_tree::BuildVn2vnHost(tree).nInitiator, -1, -1};
  }

  FcSysfsTree& Tree() { return m_tree; }
  // Changes made through this reference count from the next Json call on, so a test can add a
  // variable after the machine is built.
  std::map<std::string, std::string>& Env() { return m_machine.Env(); }
  const linux_tree::NpivHost& Host() const { return m_host; }

  // Each call starts a new agent process and waits for its end, so what one call reports of an
  // earlier one's work was read afresh. The common options go first, then vecArgs.
  nlohmann::json Json(const std::vector<std::string>& vecArgs, int* pnStatus = nullptr) {
    std::vector<std::string> vecAll{"--library", AgentLibraryPath(), "--json"};
    vecAll.insert(vecAll.end(), vecArgs.begin(), vecArgs.end());
    int nStatus = -1;
    std::string strAll;
    for (const std::string& strLine :
         RunToEnd(BuildPath("tools/fcoeagent/fcoeagent"), vecAll, m_machine.Env(), &nStatus)) {
      strAll += strLine + "\n";
    }
    // Stored before the parse, which throws when the output is not exactly one JSON document
    // (empty output included). The exit status is optional: callers that pass no pointer rely on
    // the content alone.
    if (pnStatus != nullptr) *pnStatus = nStatus;
    return nlohmann::json::parse(strAll);
  }

 private:
  // The order of these members matters: they are initialised as declared, the tree's root lies in
  // m_machine's folder, and m_host is built by writing into m_tree.
  AgentMachine m_machine;
  FcSysfsTree m_tree;
  linux_tree::NpivHost m_host;
};

// Gives the values as JSON text, so one list type serves numbers and strings: the number 3 becomes
// 3, while the string 0x010101 keeps its quotes. Each record must have the field, since operator[]
// on a const object cannot add it.
std::vector<std::string> Field(const nlohmann::json& records, const char* pszName) {
  std::vector<std::string> values;
  for (const auto& record : records) values.push_back(record[pszName].dump());
  return values;
}

// True if at least one message has this id, whatever its position or the other messages around it;
// an empty list gives false.
bool HasMessage(const nlohmann::json& result, const char* pszId) {
  for (const auto& message : result["messages"]) {
    if (message["idText"] == pszId) return true;
  }
  return false;
}

TEST(LinuxAgent, HbaRecordComesFromTheFcHostAndTheEthernetDevice) {
  LinuxMachine machine;
  const auto hbas = machine.Json({"hbas"});
  ASSERT_EQ(hbas["records"].size(), 1u) << hbas.dump(2);
  const auto& hba = hbas["records"][0];
  EXPECT_EQ(hba["adapter"], "eth0");
  EXPECT_EQ(hba["hbaName"], "kavel-eth0.1002");
  EXPECT_EQ(hba["portWWN"], "20:00:00:1B:21:AA:BB:CC");
  EXPECT_EQ(hba["nodeWWN"], "10:00:00:1B:21:AA:BB:CC");
  EXPECT_EQ(hba["fcId"], 0x010101);
  EXPECT_EQ(hba["fcIdText"], "0x010101");
  EXPECT_EQ(hba["model"], "82599ES");
  EXPECT_EQ(hba["speed"], "10 Gbit/s");
  // The PCI function is found by the GUID of eth0's permanent address,
  // with no key of the key store naming it.
  EXPECT_EQ(hba["pci"], "PCI bus 5, device 0, function 1");
}

TEST(LinuxAgent, ShowNestsPortsTargetsAndLunsAsTheTreeHoldsThem) {
  LinuxMachine machine;
  const auto tree = machine.Json({"show"});
  ASSERT_EQ(tree["adapters"].size(), 1u) << tree.dump(2);
  const auto& eth0 = tree["adapters"][0];
  // The physical port's fabric comes first and the virtual ports' fabric second; the indexes below
  // rely on that order.
  ASSERT_EQ(eth0["fabrics"].size(), 2u);
  const auto& physical = eth0["fabrics"][0]["ports"];
  ASSERT_EQ(physical.size(), 1u);
  EXPECT_EQ(physical[0]["portWWN"], "20:00:00:1B:21:AA:BB:CC");
  ASSERT_EQ(physical[0]["targets"].size(), 2u);
  EXPECT_EQ(physical[0]["targets"][0]["portWWN"], "50:06:01:60:3E:A0:11:01");
  EXPECT_EQ(physical[0]["targets"][0]["luns"].size(), 3u);
  EXPECT_EQ(physical[0]["targets"][1]["luns"].size(), 1u);
  const auto& virtualPorts = eth0["fabrics"][1]["ports"];
  ASSERT_EQ(virtualPorts.size(), 2u);
  EXPECT_EQ(virtualPorts[0]["portWWN"], "20:01:00:1B:21:AA:BB:CC");
  ASSERT_EQ(virtualPorts[0]["targets"].size(), 1u);
  EXPECT_EQ(virtualPorts[0]["targets"][0]["luns"].size(), 2u);
  // The second virtual port sees no target, yet it must still be listed, with an empty array. The
  // LUN counts above add up to 3 + 1 + 2 = 6, the number the LUN listing has to give.
  EXPECT_TRUE(virtualPorts[1]["targets"].empty());
  ASSERT_EQ(eth0["vlans"].size(), 1u);
  EXPECT_EQ(eth0["vlans"][0]["id"], 1002);
}

TEST(LinuxAgent, PortsCarryTheirTypesFcAddressesAndFabric) {
  LinuxMachine machine;
  // The plain auto copies the array out of the temporary result; a reference would dangle once the
  // statement ends.
  const auto ports = machine.Json({"ports", "--adapter", "eth0"})["records"];
  ASSERT_EQ(ports.size(), 3u) << ports.dump(2);
  // One physical port of type 0, then two virtual ports of type 3. The types are numbers and so
  // have no inner quotes, unlike the addresses on the next line.
  EXPECT_EQ(Field(ports, "type"), (std::vector<std::string>{"0", "3", "3"}));
  EXPECT_EQ(Field(ports, "fcIdText"), (std::vector<std::string>{"\"0x010101\"", "\"0x010301\"", "\"0x010302\""}));
  EXPECT_EQ(Field(ports, "vportIndex"), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(ports[0]["fabricWWN"], "10:00:00:05:1E:7A:00:01");

  const auto fabrics = machine.Json({"fabrics", "--adapter", "eth0"})["records"];
  ASSERT_EQ(fabrics.size(), 2u);
  EXPECT_EQ(fabrics[0]["name"], "Fabric 1");
  EXPECT_EQ(fabrics[0]["fabricValue"], 1);
}

TEST(LinuxAgent, LunCapacitiesFollowTheBlockDevicesIncludingPastTwoTebibytes) {
  LinuxMachine machine;
  const auto luns = machine.Json({"luns", "--adapter", "eth0"})["records"];
  ASSERT_EQ(luns.size(), 6u) << luns.dump(2);
  // The LUN is text because the agent reports "lun" as a string, while the sizes are 64-bit
  // because one of the capacities is 3 TiB: 6442450944 blocks of 512 bytes, more than 32 bits can
  // count.
  struct Expected {
    const char* pszTarget;
    const char* pszLun;
    std::uint64_t ullBytes;
    std::uint64_t ullBlock;
  };
  const Expected cases[] = {
      {"50:06:01:60:3E:A0:11:01", "0", 100ull << 20, 512}, {"50:06:01:60:3E:A0:11:01", "1", 500 * kGiB, 4096},
      {"50:06:01:60:3E:A0:11:01", "2", 3072 * kGiB, 512},  {"50:06:01:61:3E:A0:11:01", "0", 8 * kGiB, 512},
      {"21:00:00:24:FF:4C:00:10", "0", 1536 * kGiB, 512},  {"21:00:00:24:FF:4C:00:10", "5", 64ull << 20, 512},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(std::string(c.pszTarget) + " LUN " + c.pszLun);
    const nlohmann::json* pLun = nullptr;
    for (const auto& lun : luns) {
      // Both fields are needed, as LUN 0 exists behind three different targets. The pointer stays
      // valid because luns is neither changed nor destroyed while it is used.
      if (lun["targetPortWWN"] == c.pszTarget && lun["lun"] == c.pszLun) pLun = &lun;
    }
    ASSERT_NE(pLun, nullptr);
    EXPECT_EQ((*pLun)["capacityBytes"].get<std::uint64_t>(), c.ullBytes);
    EXPECT_EQ((*pLun)["blockSizeBytes"].get<std::uint64_t>(), c.ullBlock);
    // The 8 LUN bytes in their order, as sg_luns prints them.
    EXPECT_EQ((*pLun)["fcpLun"], "0x000" + std::string(c.pszLun) + "000000000000");
  }
  // LUN 1 has no "inquiry" file: its vendor and product come from vendor/model.
  for (const auto& lun : luns) {
    if (lun["targetPortWWN"] == "50:06:01:60:3E:A0:11:01") {
      EXPECT_EQ(lun["vendor"], "KAVEL");
      EXPECT_EQ(lun["product"], "ArrayOne");
    }
  }
}

TEST(LinuxAgent, StatisticsAreTheFcHostCountersWithUncountedOnesNotAvailable) {
  LinuxMachine machine;
  const auto stats = machine.Json({"stats", "--adapter", "eth0"})["records"];
  ASSERT_EQ(stats.size(), 17u) << stats.dump(2);
  std::map<unsigned int, nlohmann::json> byId;
  // Indexed by id so that the checks do not depend on the order of the records. An id that is
  // missing yields a null value below, which fails the comparison instead of ending the test
  // program.
  for (const auto& record : stats) byId[record["counterId"].get<unsigned int>()] = record;
  EXPECT_EQ(byId[1180]["value"], 3600);
  EXPECT_EQ(byId[1181]["value"], 120000);
  EXPECT_EQ(byId[1183]["value"], 110000);
  EXPECT_EQ(byId[1194]["value"], 4);
  // Checked by text, so that a counter the host does not keep cannot pass by being shown as 0.
  for (unsigned int uId : {1185u, 1186u, 1188u, 1192u, 1195u, 1196u}) {
    EXPECT_EQ(byId[uId]["valueText"], "Not available") << uId;
  }
}

TEST(LinuxAgent, VirtualPortIsCreatedAndDeletedThroughTheWriteFiles) {
  LinuxMachine machine;
  // Has to exist before the agent runs, since it is what answers the write to the create file.
  // Only the physical port's host is given, because both the create and the delete are written
  // there.
  linux_tree::KernelStandIn kernel(machine.Tree(), {machine.Host().nPhysical});
  int nStatus = -1;
  const auto created = machine.Json({"vport", "create", "--adapter", "eth0"}, &nStatus);
  ASSERT_EQ(nStatus, 0) << created.dump(2);
  // Generated from the physical port's name: NAA 2, vendor field counted up
  // past the two that the existing virtual ports use.
  EXPECT_EQ(created["wwpn"], "20:03:00:1B:21:AA:BB:CC");
  // Asserted, because the next line reads the first element and the list might otherwise be empty.
  ASSERT_TRUE(kernel.WaitForWrites(1));
  // The kernel's form is port name, colon, node name, in lower-case hex without separators. The
  // node name is the physical port's own, 10:00:00:1B:21:AA:BB:CC.
  EXPECT_EQ(kernel.Writes()[0], "host5 vport_create 2003001b21aabbcc:1000001b21aabbcc");
  EXPECT_EQ(machine.Json({"ports", "--adapter", "eth0"})["records"].size(), 4u);

  const auto deleted =
      machine.Json({"vport", "delete", "--adapter", "eth0", "--wwpn", "20:03:00:1B:21:AA:BB:CC"}, &nStatus);
  EXPECT_EQ(nStatus, 0) << deleted.dump(2);
  // The count runs from the start of the test: the create was write 1, so the delete is write 2
  // and stands at index 1.
  ASSERT_TRUE(kernel.WaitForWrites(2));
  EXPECT_EQ(kernel.Writes()[1], "host5 vport_delete 2003001b21aabbcc:1000001b21aabbcc");
  EXPECT_EQ(machine.Json({"ports", "--adapter", "eth0"})["records"].size(), 3u);
}

// Without a switch the kernel makes the port but cannot log it in: the
// create says so and the listings show the port in the kernel's state. A
// delete the kernel does not carry out within the wait is a delete that
// timed out, not a port that is not there.
TEST(LinuxAgent, VirtualPortsTheKernelDoesNotCarryOutSayWhatTheKernelSaid) {
  LinuxMachine machine(4, true);
  // Shortens the agent's wait to 300 ms, as the delete below is ignored on purpose and would
  // otherwise use up the full default wait.
  machine.Env()["KAVELHAPI_VPORT_WAIT_MS"] = "300";
  linux_tree::KernelStandIn kernel(machine.Tree(), {machine.Host().nPhysical});
  kernel.SetNewVportState("No Fabric Support");
  kernel.SetIgnoreDeletes(true);
  int nStatus = -1;
  const auto created = machine.Json({"vport", "create", "--adapter", "eth0"}, &nStatus);
  EXPECT_NE(nStatus, 0);
  EXPECT_FALSE(created["ok"].get<bool>());
  EXPECT_EQ(created["error"]["code"], "vport-not-logged-in") << created.dump(2);
  EXPECT_NE(created["error"]["message"].get<std::string>().find("No Fabric Support"), std::string::npos);
  // The failed create must still name the port it made; without the name the test could neither
  // find the port in the listing nor delete it.
  const std::string strWwpn = created["wwpn"];
  const auto ports = machine.Json({"ports", "--adapter", "eth0"})["records"];
  // The physical port and the one just created, which remains although the create reported an
  // error.
  ASSERT_EQ(ports.size(), 2u) << ports.dump(2);
  EXPECT_EQ(ports[0]["state"], "Online");
  EXPECT_EQ(ports[1]["portWWN"], strWwpn);
  EXPECT_EQ(ports[1]["state"], "No Fabric Support");

  const auto deleted = machine.Json({"vport", "delete", "--adapter", "eth0", "--wwpn", strWwpn}, &nStatus);
  EXPECT_NE(nStatus, 0);
  EXPECT_EQ(deleted["error"]["code"], "vport-delete-timed-out") << deleted.dump(2);
  EXPECT_NE(deleted["error"]["message"].get<std::string>().find("timed out"), std::string::npos);
}

TEST(LinuxAgent, RefusedVirtualPortsGetTheirOwnMessagesAndTouchNoFile) {
  struct Case {
    const char* pszName;
    int nMaxVports;
    std::vector<std::string> vecArgs;
    const char* pszMessage;
  };
  // The tree starts with two virtual ports. A limit of 2 therefore refuses a third, while a limit
  // of 4 leaves room, so the other cases can only fail for the reason they name.
  const Case cases[] = {
      {"WWPN of a virtual port",
       4,
       {"vport", "create", "--adapter", "eth0", "--wwpn", "20:01:00:1B:21:AA:BB:CC"},
       kMsgWWPNInUse},
      {"WWPN of the physical port",
       4,
       {"vport", "create", "--adapter", "eth0", "--wwpn", "20:00:00:1B:21:AA:BB:CC"},
       kMsgWWPNInUse},
      {"limit reached", 2, {"vport", "create", "--adapter", "eth0"}, kMsgVPortLimit},
      {"deleting the physical port",
       4,
       {"vport", "delete", "--adapter", "eth0", "--wwpn", "20:00:00:1B:21:AA:BB:CC"},
       kMsgDeletePhysical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    // A new machine and kernel for each case, so that the write list starts empty and the limit is
    // the case's own.
    LinuxMachine machine(c.nMaxVports);
    linux_tree::KernelStandIn kernel(machine.Tree(), {machine.Host().nPhysical});
    int nStatus = -1;
    const auto result = machine.Json(c.vecArgs, &nStatus);
    EXPECT_NE(nStatus, 0);
    EXPECT_FALSE(result["ok"].get<bool>());
    EXPECT_TRUE(HasMessage(result, c.pszMessage)) << result.dump(2);
    EXPECT_TRUE(kernel.Writes().empty());
  }
}

TEST(LinuxAgent, RescanWritesEveryHostsScanFileAndFindsTheNewLun) {
  LinuxMachine machine;
  // All three hosts are given here, since a rescan of the adapter writes to the physical port's
  // host and to both virtual ports' hosts.
  linux_tree::KernelStandIn kernel(machine.Tree(),
                                   {machine.Host().nPhysical, machine.Host().nVport0, machine.Host().nVport1});
  // LUN 7 is held back until the physical host's scan file is written, so finding it later proves
  // that the scan took effect.
  kernel.AddOnScan(machine.Host().nPhysical, {7, 2 * kGiB, 512, "ArrayOne", "SER-A7"});
  int nStatus = -1;
  machine.Json({"rescan", "--adapter", "eth0"}, &nStatus);
  EXPECT_EQ(nStatus, 0);
  ASSERT_TRUE(kernel.WaitForWrites(3));
  std::vector<std::string> writes = kernel.Writes();
  // Sorted because the order in which the hosts are scanned is not part of what is tested.
  std::sort(writes.begin(), writes.end());
  EXPECT_EQ(writes, (std::vector<std::string>{"host5 scan - - -", "host6 scan - - -", "host7 scan - - -"}));
  // The six LUNs of the tree and the new one.
  EXPECT_EQ(machine.Json({"luns", "--adapter", "eth0"})["records"].size(), 7u);
}

}  // namespace
}  // namespace fcoetest
