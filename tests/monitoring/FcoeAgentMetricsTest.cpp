// fcoeagent metrics on the testbed machine: promtool accepts what it writes
// for each topology (a failed walk and counters the adapter does not keep
// included), the values are the machine's, device texts are escaped, and
// the file is replaced in one step.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/agent_ops/OpsMachine.h"

namespace fcoetest {
namespace {

// The labels stand in the order in which the command writes them, because the expected lines are
// compared as plain text.
constexpr const char* kEth2 = R"(adapter="eth2",wwpn="20:00:00:1B:21:00:02:00")";

// One topology and what the metrics command makes of it. prepare changes the machine before the
// run and may be null; mapEnv is handed to the command as environment; nStatus is its exit status.
struct MetricsCase {
  const char* pszName;
  std::function<void(OpsMachine&)> prepare;
  std::map<std::string, std::string> mapEnv;
  int nStatus;
  std::vector<std::string> vecPresent;  // whole lines
  std::vector<std::string> vecAbsent;   // beginnings of lines
};

// With sh -c the first argument after the script becomes $0, so the file name reaches the shell as
// a parameter and needs no escaping within the script. promtool reads the metrics from its
// standard input.
ToolResult PromtoolCheck(const std::string& strFile, const std::string& strScratch) {
  return RunCaptured("/bin/sh", {"-c", "promtool check metrics < \"$0\"", strFile}, {}, strScratch);
}

// The line feed put before the text lets its first line match like the others. The one after
// strLine demands the end of the line, so an expected value of 1 does not match 11.
bool HasLine(const std::string& strText, const std::string& strLine) {
  return ("\n" + strText).find("\n" + strLine + "\n") != std::string::npos;
}

// Like HasLine, but open at the end, for lines whose value is not known beforehand or must not
// appear with any value.
bool HasLineStarting(const std::string& strText, const std::string& strStart) {
  return ("\n" + strText).find("\n" + strStart) != std::string::npos;
}

// A walk that fails still writes a file that promtool accepts: the exit status is 1 and
// fcoeagent_scrape_success is 0. Adapters that could be read keep their values, as eth2 does when
// eth4 fails.
TEST(FcoeAgentMetrics, EachTopologyGivesValidMetricsWithTheMachinesValues) {
  // Ends at the closing brace, without a value: for a counter the adapter does not keep, the whole
  // line has to be missing. Its stored value is all ones, whereas the 0 of eth4 is a real count
  // and is written.
  const std::string kLip = std::string("fcoeagent_adapter_lip_total{") + kEth2 + "}";
  const std::vector<MetricsCase> vecCases = {
      {"two adapters",
       nullptr,
       {},
       0,
       {"fcoeagent_scrape_success 1", std::string("fcoeagent_adapter_ports{") + kEth2 + R"(,type="virtual"} 2)",
        std::string("fcoeagent_adapter_luns{") + kEth2 + "} 3",
        std::string("fcoeagent_adapter_tx_frames_total{") + kEth2 + "} 11",
        std::string("fcoeagent_adapter_speed_bytes{") + kEth2 + "} 1250000000",
        R"(fcoeagent_lun_capacity_bytes{adapter="eth2",port_wwpn="20:00:00:1B:21:00:02:00",)"
        R"(target_wwpn="50:00:00:00:00:02:00:01",lun="1",device=""} 8589934592)",
        R"(fcoeagent_target_present{adapter="eth2",port_wwpn="20:01:00:1B:21:00:02:00",)"
        R"(target_wwpn="50:00:00:00:00:02:00:02",vendor="KAVEL",product="VirtualDisk"} 1)",
        R"(fcoeagent_port_logged_in{adapter="eth4",port_wwpn="20:00:00:1B:21:00:04:00",type="physical"} 1)"},
       {}},
      {"counters the adapter does not keep",
       [](OpsMachine& m) { m.Topology()["adapters"][0]["hba"]["stats"]["LIPCount"] = ~0ULL; },
       {},
       0,
       {R"(fcoeagent_adapter_lip_total{adapter="eth4",wwpn="20:00:00:1B:21:00:04:00"} 0)"},
       {kLip}},
      {"device texts that need escapes",
       [](OpsMachine& m) {
         // The model holds one backslash and one real line feed. An unescaped line feed would
         // split the metric line in two, which the promtool check would report.
         m.Topology()["adapters"][0]["hba"]["attributes"]["model"] = "KV\\FC\n2000";
         m.Topology()["adapters"][0]["hba"]["targets"][0]["vendor"] = "KA\"VEL";
       },
       {},
       0,
       {R"(fcoeagent_target_present{adapter="eth2",port_wwpn="20:00:00:1B:21:00:02:00",)"
        R"(target_wwpn="50:00:00:00:00:02:00:01",vendor="KA\"VEL",product="VirtualDisk"} 1)"},
       {}},
      {"a walk that fails on one adapter",
       [](OpsMachine& m) { m.FailOn("eth4", "HBA_GetPortStatistics", 1); },
       {},
       1,
       {"fcoeagent_scrape_success 0", std::string("fcoeagent_adapter_tx_frames_total{") + kEth2 + "} 11"},
       {"fcoeagent_adapter_tx_frames_total{adapter=\"eth4\""}},
      {"no agent to walk",
       nullptr,
       {{"TOV_REGISTRY", "/nonexistent/registry.db"}},
       1,
       {"fcoeagent_scrape_success 0"},
       {"fcoeagent_adapter_"}},
  };
  for (const MetricsCase& c : vecCases) {
    SCOPED_TRACE(c.pszName);
    // A new machine for each case, so a changed topology or an injected fault does not reach the
    // next one.
    OpsMachine machine;
    if (c.prepare) c.prepare(machine);
    const std::string strFolder = machine.Machine().Dir().File("textfile");
    // The folder holds nothing but the metrics file, which makes the count of its entries at the
    // end of the loop meaningful.
    std::filesystem::create_directory(strFolder);
    const std::string strFile = strFolder + "/fcoeagent.prom";
    const ToolResult run = machine.Tool({"metrics", "--output", strFile}, c.mapEnv);
    EXPECT_EQ(run.nStatus, c.nStatus) << run.strErr;
    ASSERT_TRUE(std::filesystem::exists(strFile)) << "a failed walk is a value, not a missing file: " << run.strErr;
    const std::string strText = ReadFile(strFile);
    // The scratch folder lies outside strFolder, so whatever the check puts there is not counted
    // below.
    const ToolResult check = PromtoolCheck(strFile, machine.Machine().Dir().Path());
    EXPECT_EQ(check.nStatus, 0) << check.strOut << check.strErr << strText;
    EXPECT_TRUE(HasLineStarting(strText, "fcoeagent_scrape_duration_seconds ")) << strText;
    for (const std::string& strLine : c.vecPresent)
      EXPECT_TRUE(HasLine(strText, strLine)) << strLine << "\n" << strText;
    for (const std::string& strLine : c.vecAbsent) EXPECT_FALSE(HasLineStarting(strText, strLine)) << strLine;
    // Counts the entries of the folder: a temporary file that was written and not renamed into
    // place would make it two.
    size_t nFiles = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(strFolder)) ++nFiles;
    EXPECT_EQ(nFiles, 1u) << "no temporary file is left beside the metrics";
  }
}

// Without --output the metrics go to standard output. The model KV\FC, line feed, 2000 must appear
// with the backslash doubled and the line feed as a backslash and the letter n; the raw string
// spells exactly these characters.
TEST(FcoeAgentMetrics, ModelTextWithALineFeedIsEscapedInItsLabel) {
  OpsMachine machine;
  machine.Topology()["adapters"][0]["hba"]["attributes"]["model"] = "KV\\FC\n2000";
  const ToolResult run = machine.Tool({"metrics"});
  ASSERT_EQ(run.nStatus, 0) << run.strErr;
  EXPECT_NE(run.strOut.find(R"(model="KV\\FC\n2000")"), std::string::npos) << run.strOut;
}

// A write that fails must give status 1. In the first run the message has to name the file, and in
// the second the file already there must keep its content.
TEST(FcoeAgentMetrics, AFolderThatCannotBeWrittenFailsAndLeavesTheOldFile) {
  OpsMachine machine;
  const ToolResult missing = machine.Tool({"metrics", "--output", "/nonexistent/fcoeagent.prom"});
  EXPECT_EQ(missing.nStatus, 1) << missing.strErr;
  EXPECT_NE(missing.strErr.find("/nonexistent/fcoeagent.prom could not be written"), std::string::npos)
      << missing.strErr;
  // Run as nobody, who may not write the folder: the old file stays whole.
  const std::string strFolder = machine.Machine().Dir().File("textfile");
  std::filesystem::create_directory(strFolder);
  WriteFile(strFolder + "/fcoeagent.prom", "old 1\n");
  // Changing to another user id takes root rights, so the test has to run as root. The folder
  // belongs to the user running the test, which leaves uid 65534 without the right to create or
  // replace files in it.
  const ToolResult nobody =
      RunCaptured("/usr/bin/setpriv",
                  {"--reuid=65534", "--regid=65534", "--clear-groups", FcoeAgentToolPath(), "--library",
                   "/nonexistent/lib.so", "metrics", "--output", strFolder + "/fcoeagent.prom"},
                  {}, machine.Machine().Dir().Path());
  EXPECT_EQ(nobody.nStatus, 1) << nobody.strErr;
  // This is the check on the file itself: the status of 1 does not tell whether it was touched.
  EXPECT_EQ(ReadFile(strFolder + "/fcoeagent.prom"), "old 1\n");
}

// The PromQL of a dashboard: every "expr" in it.
void CollectExpressions(const nlohmann::json& value, std::string& strAll) {
  // Walks objects and arrays to any depth and appends each match to strAll on a line of its own. A
  // "query" may itself be an object; it is then added as JSON text and searched again, so a name
  // can be gathered twice, which does no harm to the lookup in the set.
  if (value.is_object()) {
    for (const auto& [strKey, member] : value.items()) {
      if (strKey == "expr" || strKey == "query") strAll += member.dump() + "\n";
      CollectExpressions(member, strAll);
    }
  } else if (value.is_array()) {
    for (const auto& member : value) CollectExpressions(member, strAll);
  }
}

// Collects the metric families from the command's own TYPE lines, then looks up every fcoeagent_
// name found in the rules and dashboards among them. A family renamed in the command but not in
// the documents fails here.
TEST(FcoeAgentMetrics, RulesAndDashboardsNameOnlyFamiliesTheCommandWrites) {
  OpsMachine machine;
  const ToolResult run = machine.Tool({"metrics"});
  ASSERT_EQ(run.nStatus, 0) << run.strErr;
  std::set<std::string> setWritten;
  std::istringstream lines(run.strOut);
  for (std::string strLine; std::getline(lines, strLine);) {
    // "# TYPE " is 7 characters long, so the name starts at position 7 and runs up to the next
    // space: "# TYPE fcoeagent_scrape_success gauge" gives fcoeagent_scrape_success.
    if (strLine.rfind("# TYPE ", 0) == 0) setWritten.insert(strLine.substr(7, strLine.find(' ', 7) - 7));
  }
  const std::string strDocs = SourcePath("docs/monitoring/");
  // The rules file is searched as plain text, comments included, while only the queries are taken
  // from the dashboards.
  std::string strNamed = ReadFile(strDocs + "fcoeagent.rules.yml");
  for (const char* pszDashboard : {"fcoeagent-host.json", "fcoeagent-fleet.json"}) {
    // With exceptions switched off, a text that is not JSON gives a discarded value, which the
    // next line reports with the name of the dashboard.
    const nlohmann::json dashboard = nlohmann::json::parse(ReadFile(strDocs + pszDashboard), nullptr, false);
    ASSERT_FALSE(dashboard.is_discarded()) << pszDashboard << " is not JSON";
    CollectExpressions(dashboard, strNamed);
  }
  size_t nNames = 0;
  for (size_t nAt = strNamed.find("fcoeagent_"); nAt != std::string::npos; nAt = strNamed.find("fcoeagent_", nAt + 1)) {
    size_t nEnd = nAt;
    // A name runs over lower-case letters and underscores and ends at the first other character,
    // such as the brace before labels. The cast is needed because islower is undefined for
    // negative char values.
    while (nEnd < strNamed.size() &&
           (std::islower(static_cast<unsigned char>(strNamed[nEnd])) || strNamed[nEnd] == '_')) {
      ++nEnd;
    }
    const std::string strName = strNamed.substr(nAt, nEnd - nAt);
    if (strName == "fcoeagent_" || strName.back() == '_') continue;  // "fcoeagent.prom", a unit's name
    ++nNames;
    EXPECT_EQ(setWritten.count(strName), 1u) << strName << " is named but not written";
  }
  // Guards against passing for want of anything to check, for example if the queries were no
  // longer found. Each mention counts, repeated names included.
  EXPECT_GT(nNames, 20u);
}

}  // namespace
}  // namespace fcoetest
