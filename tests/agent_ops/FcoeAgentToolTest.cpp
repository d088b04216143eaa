// The fcoeagent host command: usage errors, the exit statuses, tables, the
// tree and the JSON a program reads, against the testbed machine.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/agent_ops/OpsMachine.h"

namespace fcoetest {
namespace {

std::string Joined(const Lines& vecLines) {
  std::string strAll;
  for (const std::string& strLine : vecLines) strAll += strLine + "\n";
  return strAll;
}

nlohmann::json Json(const Lines& vecLines) { return nlohmann::json::parse(Joined(vecLines)); }

TEST(FcoeAgentTool, BadUsageExitsWithTwoBeforeTheAgentIsLoaded) {
  OpsMachine machine;
  const std::vector<std::vector<std::string>> cases = {
      {},                                        // no command
      {"frobnicate"},                            // unknown command
      {"vport", "create"},                       // --adapter missing
      {"vport", "delete", "--adapter", "eth2"},  // --wwpn missing
      {"rescan"},                                // --adapter missing
      {"ports", "--adapter"},                    // option without its value
  };
  for (const auto& vecArgs : cases) {
    SCOPED_TRACE(testing::PrintToString(vecArgs));
    int nStatus = -1;
    machine.RunTool(vecArgs, &nStatus);
    EXPECT_EQ(nStatus, 2);
  }
  EXPECT_EQ(machine.Trace().find("ENTRY:  CTovFcoeAgentWin::Initialize"), std::string::npos)
      << "a bad command line must not reach the agent";
}

TEST(FcoeAgentTool, JsonListsTheRecordsOfTheNamedAdapterOnly) {
  OpsMachine machine;
  int nStatus = -1;
  const nlohmann::json ports = Json(machine.RunTool({"--json", "ports", "--adapter", "eth2"}, &nStatus));
  EXPECT_EQ(nStatus, 0);
  EXPECT_TRUE(ports["ok"].get<bool>());
  ASSERT_EQ(ports["records"].size(), 3u);
  for (const auto& record : ports["records"]) {
    EXPECT_EQ(record["adapter"], "eth2");
    EXPECT_EQ(record["portWWN"].get<std::string>().size(), 23u);
  }
  EXPECT_EQ(ports["records"][0]["portWWN"], "20:00:00:1B:21:00:02:00");
}

TEST(FcoeAgentTool, ShowNestsTargetsAndLunsUnderTheirPorts) {
  OpsMachine machine;
  int nStatus = -1;
  const nlohmann::json tree = Json(machine.RunTool({"--json", "show"}, &nStatus));
  EXPECT_EQ(nStatus, 0);
  ASSERT_EQ(tree["adapters"].size(), 2u) << "eth3 is not an FCoE adapter";
  const auto& eth2 = tree["adapters"][0];
  EXPECT_EQ(eth2["adapter"], "eth2");
  ASSERT_EQ(eth2["fabrics"].size(), 2u);
  // The physical port sees one target with two LUNs, the first virtual port
  // the other target with one LUN.
  const auto& physical = eth2["fabrics"][0]["ports"][0];
  EXPECT_EQ(physical["portWWN"], "20:00:00:1B:21:00:02:00");
  ASSERT_EQ(physical["targets"].size(), 1u);
  EXPECT_EQ(physical["targets"][0]["portWWN"], "50:00:00:00:00:02:00:01");
  EXPECT_EQ(physical["targets"][0]["luns"].size(), 2u);
  const auto& virtualPorts = eth2["fabrics"][1]["ports"];
  ASSERT_EQ(virtualPorts.size(), 2u);
  ASSERT_EQ(virtualPorts[0]["targets"].size(), 1u);
  EXPECT_EQ(virtualPorts[0]["targets"][0]["luns"].size(), 1u);
  EXPECT_TRUE(virtualPorts[1]["targets"].empty());
  EXPECT_EQ(eth2["vlans"].size(), 1u);

  const std::string strText = Joined(machine.RunTool({"show", "--adapter", "eth4"}, &nStatus));
  EXPECT_EQ(nStatus, 0);
  EXPECT_NE(strText.find("Adapter eth4"), std::string::npos) << strText;
  EXPECT_NE(strText.find("`-- Target 50:00:00:00:00:04:00:01"), std::string::npos) << strText;
  EXPECT_NE(strText.find("`-- LUN 0"), std::string::npos) << strText;
}

TEST(FcoeAgentTool, VirtualPortCommandsReportResultsAndMessages) {
  OpsMachine machine;
  int nStatus = -1;
  const nlohmann::json created = Json(machine.RunTool({"--json", "vport", "create", "--adapter", "eth2"}, &nStatus));
  EXPECT_EQ(nStatus, 0);
  EXPECT_TRUE(created["ok"].get<bool>());
  const std::string strWWPN = created["wwpn"];
  EXPECT_EQ(strWWPN.size(), 23u) << "a generated WWPN comes back to the host";

  // An invalid WWPN text: the agent reports failure with its message.
  const nlohmann::json refused =
      Json(machine.RunTool({"--json", "vport", "delete", "--adapter", "eth2", "--wwpn", "20:00:G1"}, &nStatus));
  EXPECT_EQ(nStatus, 1);
  EXPECT_FALSE(refused["ok"].get<bool>());
  ASSERT_EQ(refused["messages"].size(), 1u);
  EXPECT_EQ(refused["messages"][0]["id"], "0x370000CB");
  EXPECT_EQ(refused["messages"][0]["inserts"], nlohmann::json::array({"20:00:G1"}));

  const std::string strTable =
      Joined(machine.RunTool({"vport", "delete", "--adapter", "eth2", "--wwpn", strWWPN}, &nStatus));
  EXPECT_EQ(nStatus, 0);
  EXPECT_NE(strTable.find("deleted virtual port " + strWWPN), std::string::npos) << strTable;
}

}  // namespace
}  // namespace fcoetest
