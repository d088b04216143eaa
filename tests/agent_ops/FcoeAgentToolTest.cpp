// The fcoeagent host command: usage errors, the exit statuses, tables, the
// tree and the JSON a program reads, against the testbed machine.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/agent_ops/OpsMachine.h"

namespace fcoetest {
namespace {

// Puts back the line ends that splitting the output took away, so that multi-line JSON can be
// parsed and searches can run over the whole text.
std::string Joined(const Lines& vecLines) {
  std::string strAll;
  for (const std::string& strLine : vecLines) strAll += strLine + "\n";
  return strAll;
}

// Text that is not JSON makes parse throw, which fails the calling test.
nlohmann::json Json(const Lines& vecLines) { return nlohmann::json::parse(Joined(vecLines)); }

// Whether one line of strText holds the words, in this order, each set off
// by blanks (table cells).
bool HasRow(const std::string& strText, const std::vector<std::string>& vecWords) {
  std::istringstream lines(strText);
  for (std::string strLine; std::getline(lines, strLine);) {
    size_t nAt = 0;
    bool bAll = true;
    for (const std::string& strWord : vecWords) {
      // The words are found as plain substrings, so a caller that wants a cell to end after a word
      // writes the blanks into it: "768 bytes  " matches only if two blanks follow.
      nAt = strLine.find(strWord, nAt);
      if (nAt == std::string::npos) {
        bAll = false;
        break;
      }
      // The next search starts behind this match, which enforces the order and keeps two words
      // from sharing characters.
      nAt += strWord.size();
    }
    if (bAll) return true;
  }
  return false;
}

// Accepts "0x" and exactly six upper-case digits: 0x010101 passes, 0x10101 is too short, and
// 0x01010a fails for its lower-case letter. The casts are needed because the character functions
// are undefined for negative char values.
bool IsFcIdText(const std::string& str) {
  if (str.size() != 8 || str.rfind("0x", 0) != 0) return false;
  for (size_t i = 2; i < str.size(); ++i) {
    if (std::isxdigit(static_cast<unsigned char>(str[i])) == 0 || std::islower(static_cast<unsigned char>(str[i]))) {
      return false;
    }
  }
  return true;
}

TEST(FcoeAgentTool, BadUsageExitsWithTwoBeforeTheAgentIsLoaded) {
  OpsMachine machine;
  struct Case {
    std::vector<std::string> vecArgs;
    // Only the start of the message has to match. The text for 'frobnicate' ends with a line break
    // on purpose: it proves that no "did you mean" follows when no command is close.
    const char* pszText;  // the message after "fcoeagent: "
  };
  const std::vector<Case> cases = {
      {{}, "a command is needed: hbas, fabrics, ports"},
      {{"frobnicate"}, "unknown command 'frobnicate'\n"},
      {{"hbs"}, "unknown command 'hbs' (did you mean 'hbas'?)"},
      {{"vport", "crate", "--adapter", "eth2"}, "unknown command 'crate' (did you mean 'create'?)"},
      {{"luns", "--bogus"}, "unknown option '--bogus'"},
      {{"hbas", "extra"}, "unexpected argument 'extra'"},
      {{"vport", "create"}, "--adapter is required"},
      {{"vport", "delete", "--adapter", "eth2"}, "--wwpn is required"},
      {{"rescan"}, "--adapter is required"},
      {{"ports", "--adapter"}, "--adapter: a value is needed"},
      {{"ports", "--adapter", ""}, "--adapter: the adapter name is empty"},
      {{"hba", "--adapter", "eth\xff"}, "--adapter: the adapter name is not valid UTF-8"},
      {{"vport", "create", "--adapter", "eth2", "--wwpn", ""}, "--wwpn: the WWPN is empty"},
      {{"vport", "delete", "--adapter", "eth2", "--wwpn", ""}, "--wwpn: the WWPN is empty"},
      {{"vport", "create", "--adapter", "eth2", "--wwnn", "10:00"}, "--wwnn: '10:00' is not a WWN (such as "},
      {{"targets", "--port", "20:00:00:1B:21:00:02"}, "--port: '20:00:00:1B:21:00:02' is not a WWN"},
      {{"luns", "--target", "0x2000001b21aabbc"}, "--target: '0x2000001b21aabbc' is not a WWN"},
      {{"luns", "--target", "nonsense"}, "--target: 'nonsense' is not a WWN"},
      {{"luns", "--device", ""}, "--device: the value is empty"},
      {{"stats", "--count", "2"}, "--count requires --interval"},
      {{"stats", "--interval", "0"}, "--interval: a number of seconds above 0"},
      {{"stats", "--interval", "soon"}, "--interval: a number of seconds above 0"},
      {{"stats", "--interval", "1", "--count", "1.5"}, "--count: a whole number above 0"},
      {{"hba"}, "--adapter is required"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> vecArgs = c.vecArgs;
    SCOPED_TRACE(testing::PrintToString(vecArgs));
    const ToolResult result = machine.Tool(vecArgs);
    EXPECT_EQ(result.nStatus, 2) << result.strErr;
    // Standard output stays empty in text form, so a script that reads it does not take a usage
    // message for data.
    EXPECT_EQ(result.strOut, "");
    EXPECT_EQ(result.strErr.rfind("fcoeagent: ", 0), 0u) << result.strErr;
    EXPECT_NE(result.strErr.find(std::string("fcoeagent: ") + c.pszText), std::string::npos) << result.strErr;
    EXPECT_NE(result.strErr.find("\nTry 'fcoeagent --help' for more information.\n"), std::string::npos);
    // For the row without arguments this leaves --json alone, which is still a usage error and
    // must still be answered in JSON.
    vecArgs.insert(vecArgs.begin(), "--json");
    const ToolResult json = machine.Tool(vecArgs);
    EXPECT_EQ(json.nStatus, 2);
    const nlohmann::json answer = nlohmann::json::parse(json.strOut);
    EXPECT_FALSE(answer["ok"].get<bool>());
    EXPECT_EQ(answer["error"]["code"], "usage");
    // Compares at most the first 20 characters, for example "unknown command 'fro", and requires
    // them at the start. The cut keeps the line break that ends one of the texts out of the
    // comparison, since the JSON message need not contain it.
    EXPECT_EQ(answer["error"]["message"].get<std::string>().find(std::string(c.pszText).substr(0, 20)), 0u)
        << answer.dump();
  }
  EXPECT_EQ(machine.Trace().find("ENTRY:  CTovFcoeAgentWin::Initialize"), std::string::npos)
      << "a bad command line must not reach the agent";
}

// Every place that takes a WWN takes the kernel's and lsscsi's forms too.
TEST(FcoeAgentTool, WwnsAreTakenInTheFormsLinuxPrintsThem) {
  OpsMachine machine;
  // Six spellings of one name, the first virtual port of eth2. Each must select the same single
  // target, so a spelling that was accepted but not normalized would show up as an empty list.
  for (const char* pszForm : {"20:01:00:1B:21:00:02:00", "20:01:00:1b:21:00:02:00", "0x2001001b21000200",
                              "0X2001001B21000200", "2001001b21000200", "2001001B21000200"}) {
    SCOPED_TRACE(pszForm);
    const ToolResult targets = machine.Tool({"--json", "targets", "--port", pszForm});
    ASSERT_EQ(targets.nStatus, 0) << targets.strErr;
    const nlohmann::json answer = nlohmann::json::parse(targets.strOut);
    ASSERT_EQ(answer["records"].size(), 1u) << targets.strOut;
    EXPECT_EQ(answer["records"][0]["portWWN"], "50:00:00:00:00:02:00:02");
    // Port and target are given in different notations in some of these runs; both are applied,
    // and this target has one LUN.
    const ToolResult luns = machine.Tool({"--json", "luns", "--port", pszForm, "--target", "0x5000000000020002"});
    ASSERT_EQ(luns.nStatus, 0) << luns.strErr;
    EXPECT_EQ(nlohmann::json::parse(luns.strOut)["records"].size(), 1u) << luns.strOut;
  }
  // The node name is the adapter's own, 10:00:00:1B:21:00:02:00 in another spelling, because
  // create refuses a different one. The answer prints the new port in the colon form whatever form
  // was typed.
  const ToolResult wwnn = machine.Tool(
      {"vport", "create", "--adapter", "eth2", "--wwnn", "0x1000001B21000200", "--wwpn", "0x2003001b21000200"});
  ASSERT_EQ(wwnn.nStatus, 0) << wwnn.strErr;
  EXPECT_NE(wwnn.strOut.find("created virtual port 20:03:00:1B:21:00:02:00 on eth2"), std::string::npos) << wwnn.strOut;
  // Removes the port created just above, this time named without the 0x prefix, so the two steps
  // depend on their order.
  const ToolResult deleted = machine.Tool({"vport", "delete", "--adapter", "eth2", "--wwpn", "2003001b21000200"});
  ASSERT_EQ(deleted.nStatus, 0) << deleted.strErr;
  EXPECT_NE(deleted.strOut.find("deleted virtual port 20:03:00:1B:21:00:02:00"), std::string::npos) << deleted.strOut;
}

// A change the kernel refuses an unprivileged caller names root as the cure,
// never another agent's lock; root makes the same changes. The key store
// and the topology stay readable to all, as an installed system's are.
TEST(FcoeAgentTool, ChangesWithoutRootSayThatTheyNeedRoot) {
  OpsMachine machine;
  ASSERT_EQ(machine.Tool({"hbas"}).nStatus, 0);  // writes the machine's files
  std::filesystem::permissions(machine.Machine().Dir().Path(), std::filesystem::perms::all,
                               std::filesystem::perm_options::remove);
  // Leaves the folder at mode 0755: user 65534 can enter and list it but cannot create or replace
  // files in it.
  std::filesystem::permissions(machine.Machine().Dir().Path(),
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec);
  for (const auto& entry : std::filesystem::directory_iterator(machine.Machine().Dir().Path())) {
    // Read permission is added to what the files already have, so their owner can still write them
    // when root repeats the change.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
  }
  struct Case {
    std::vector<std::string> vecArgs;
    const char* pszAsRoot;  // what root's run prints on standard output
  };
  // The order matters: root's create in the first row makes the port that root's delete in the
  // second row removes. The refused create before it must leave no port behind, or root's attempt
  // with the same WWPN would fail.
  const std::vector<Case> cases = {
      {{"vport", "create", "--adapter", "eth2", "--wwpn", "0x2005001b21000200"}, "created virtual port 20:05"},
      {{"vport", "delete", "--adapter", "eth2", "--wwpn", "2005001b21000200"}, "deleted virtual port 20:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.vecArgs));
    // setpriv gives up the user, the group and the supplementary groups before it starts the tool,
    // so no group membership can lend access. Changing identity this way needs privileges, so the
    // test itself has to run as root.
    std::vector<std::string> vecArgs{"--reuid=65534",     "--regid=65534", "--clear-groups",
                                     FcoeAgentToolPath(), "--library",     AgentLibraryPath()};
    vecArgs.insert(vecArgs.end(), c.vecArgs.begin(), c.vecArgs.end());
    const ToolResult nobody =
        RunCaptured("/usr/bin/setpriv", vecArgs, machine.Machine().Env(), machine.Machine().Dir().Path());
    EXPECT_EQ(nobody.nStatus, 1) << nobody.strErr;
    EXPECT_EQ(nobody.strErr.rfind("fcoeagent: ", 0), 0u) << nobody.strErr;
    EXPECT_NE(nobody.strErr.find(": permission denied: "), std::string::npos) << nobody.strErr;
    EXPECT_NE(nobody.strErr.find("this change needs root"), std::string::npos) << nobody.strErr;
    // A lock file that cannot be opened for lack of permission could be taken for one that is
    // held, and that would send the user looking for the wrong cause.
    EXPECT_EQ(nobody.strErr.find("another agent"), std::string::npos) << nobody.strErr;
    const ToolResult root = machine.Tool(c.vecArgs);
    EXPECT_EQ(root.nStatus, 0) << root.strErr;
    EXPECT_NE(root.strOut.find(c.pszAsRoot), std::string::npos) << root.strOut;
  }
}

// Output nobody can take is a failure, not an empty answer.
TEST(FcoeAgentTool, AFullOrClosedStandardOutputFailsWithAMessage) {
  OpsMachine machine;
  // Shows that the command works when its output can be written, so status 1 below comes from the
  // redirection.
  const ToolResult reference = machine.Tool({"ports"});
  ASSERT_EQ(reference.nStatus, 0) << reference.strErr;
  struct Case {
    const char* pszRedirect;
    const char* pszText;
  };
  // /dev/full can be opened, but writes to it fail with ENOSPC; ">&-" closes descriptor 1, so that
  // writing gives EBADF. The message has to carry the system's own text for each.
  for (const Case& c : {Case{">/dev/full", "No space left on device"}, Case{">&-", "Bad file descriptor"}}) {
    for (const char* pszCommand : {"ports", "--help", "--json show"}) {
      SCOPED_TRACE(std::string(pszCommand) + " " + c.pszRedirect);
      // After -c and its script the shell sets $0 to the tool and $1 to the library, both quoted
      // against blanks in the paths. The command is pasted in unquoted so that "--json show"
      // splits into two arguments.
      const ToolResult result =
          RunCaptured("/bin/sh",
                      {"-c", "\"$0\" --library \"$1\" " + std::string(pszCommand) + " " + c.pszRedirect,
                       FcoeAgentToolPath(), AgentLibraryPath()},
                      machine.Machine().Env(), machine.Machine().Dir().Path());
      // This holds for --help too, which otherwise exits with 0.
      EXPECT_EQ(result.nStatus, 1) << result.strErr;
      EXPECT_NE(result.strErr.find(std::string("fcoeagent: cannot write to standard output: ") + c.pszText),
                std::string::npos)
          << result.strErr;
    }
  }
}

TEST(FcoeAgentTool, JsonListsTheRecordsOfTheNamedAdapterOnly) {
  OpsMachine machine;
  // Starts at a value the tool is not expected to return, so a status that was not filled in
  // cannot pass for success.
  int nStatus = -1;
  const nlohmann::json ports = Json(machine.RunTool({"--json", "ports", "--adapter", "eth2"}, &nStatus));
  EXPECT_EQ(nStatus, 0);
  EXPECT_TRUE(ports["ok"].get<bool>());
  ASSERT_EQ(ports["records"].size(), 3u);
  for (const auto& record : ports["records"]) {
    EXPECT_EQ(record["adapter"], "eth2");
    // Eight groups of two digits and seven colons: 16 + 7 = 23 characters.
    EXPECT_EQ(record["portWWN"].get<std::string>().size(), 23u);
  }
  EXPECT_EQ(ports["records"][0]["portWWN"], "20:00:00:1B:21:00:02:00");
}

TEST(FcoeAgentTool, ShowNestsTargetsAndLunsUnderTheirPorts) {
  OpsMachine machine;
  int nStatus = -1;
  const nlohmann::json tree = Json(machine.RunTool({"--json", "show"}, &nStatus));
  EXPECT_EQ(nStatus, 0);
  // The array sizes are asserted before elements are used, because reading a missing element of a
  // const JSON value is undefined behaviour and could bring down the test program instead of
  // failing one test.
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
  // A port without targets is still listed, with an empty array, so a program can walk the tree
  // without a special case.
  EXPECT_TRUE(virtualPorts[1]["targets"].empty());
  EXPECT_EQ(eth2["vlans"].size(), 1u);

  const std::string strText = Joined(machine.RunTool({"show", "--adapter", "eth4"}, &nStatus));
  EXPECT_EQ(nStatus, 0);
  EXPECT_NE(strText.find("Adapter eth4"), std::string::npos) << strText;
  // The backquote marks the last child of a branch. eth4 has one target with one LUN, so both
  // lines must be drawn in that form.
  EXPECT_NE(strText.find("`-- Target 50:00:00:00:00:04:00:01"), std::string::npos) << strText;
  EXPECT_NE(strText.find("`-- LUN 0"), std::string::npos) << strText;
}

TEST(FcoeAgentTool, VirtualPortCommandsReportResultsAndMessages) {
  OpsMachine machine;
  int nStatus = -1;
  const nlohmann::json created = Json(machine.RunTool({"--json", "vport", "create", "--adapter", "eth2"}, &nStatus));
  EXPECT_EQ(nStatus, 0);
  EXPECT_TRUE(created["ok"].get<bool>());
  // Kept for the delete at the end of the test, which succeeds only if the name reported here is
  // the name of the port that was made.
  const std::string strWWPN = created["wwpn"];
  EXPECT_EQ(strWWPN.size(), 23u) << "a generated WWPN comes back to the host";

  // An invalid WWPN text: the agent reports failure with its message.
  const nlohmann::json refused =
      Json(machine.RunTool({"--json", "vport", "delete", "--adapter", "eth2", "--wwpn", "20:00:G1"}, &nStatus));
  // Status 1, not 2: the command line passes a malformed WWPN on to the agent, which refuses it
  // with a message. A malformed --wwnn, --port or --target is instead a usage error, found before
  // the agent is loaded.
  EXPECT_EQ(nStatus, 1);
  EXPECT_FALSE(refused["ok"].get<bool>());
  ASSERT_EQ(refused["messages"].size(), 1u);
  EXPECT_EQ(refused["messages"][0]["id"], 0x370000CBu);
  EXPECT_EQ(refused["messages"][0]["idText"], "0x370000CB");
  EXPECT_EQ(refused["messages"][0]["inserts"], nlohmann::json::array({"20:00:G1"}));

  const std::string strTable =
      Joined(machine.RunTool({"vport", "delete", "--adapter", "eth2", "--wwpn", strWWPN}, &nStatus));
  EXPECT_EQ(nStatus, 0);
  EXPECT_NE(strTable.find("deleted virtual port " + strWWPN), std::string::npos) << strTable;
}

TEST(FcoeAgentTool, AnAdapterThatIsNotFcoeIsNamedWithTheOnesThereAre) {
  OpsMachine machine;
  struct Case {
    const char* pszAdapter;
    const char* pszSaid;
  };
  // eth3 exists but is not FCoE-capable, and eht2 is a slip of the fingers that earns a
  // suggestion. ETH4 differs only in case: it is not accepted as eth4, only suggested. The text
  // for storage0 ends right after the list, so it must bring no suggestion.
  const Case cases[] = {
      {"eth3", "fcoeagent: eth3 is not an FCoE adapter; the FCoE adapters are eth2, eth4"},
      {"eht2", "fcoeagent: eht2 is not an FCoE adapter; the FCoE adapters are eth2, eth4 (did you mean eth2?)\n"},
      {"ETH4", "(did you mean eth4?)"},
      {"storage0", "the FCoE adapters are eth2, eth4\n"},
  };
  for (const Case& c : cases) {
    // Listings, the tree, the single-adapter view and the rescan have to give the same answer, so
    // the check cannot belong to one command alone.
    for (const char* pszCommand : {"hbas", "show", "hba", "luns", "rescan"}) {
      SCOPED_TRACE(std::string(c.pszAdapter) + " " + pszCommand);
      const ToolResult result = machine.Tool({pszCommand, "--adapter", c.pszAdapter});
      EXPECT_EQ(result.nStatus, 1);
      EXPECT_EQ(result.strOut, "");
      EXPECT_NE(result.strErr.find(c.pszSaid), std::string::npos) << result.strErr;
    }
  }
  const nlohmann::json answer = nlohmann::json::parse(machine.Tool({"ports", "--adapter", "eth3", "--json"}).strOut);
  EXPECT_FALSE(answer["ok"].get<bool>());
  EXPECT_EQ(answer["error"]["code"], "unknown-adapter");
}

TEST(FcoeAgentTool, OptionsMayStandBeforeOrAfterTheCommand) {
  OpsMachine machine;
  for (const std::vector<std::string>& vecArgs : {std::vector<std::string>{"--json", "ports", "--adapter", "eth4"},
                                                  std::vector<std::string>{"ports", "--json", "--adapter", "eth4"},
                                                  std::vector<std::string>{"ports", "--adapter", "eth4", "--json"}}) {
    SCOPED_TRACE(testing::PrintToString(vecArgs));
    const ToolResult result = machine.Tool(vecArgs);
    EXPECT_EQ(result.nStatus, 0) << result.strErr;
    EXPECT_EQ(nlohmann::json::parse(result.strOut)["records"].size(), 1u);
  }
  // A command of two words takes the option behind its own options as well.
  const ToolResult vport = machine.Tool({"vport", "generate", "--adapter", "eth2", "--json"});
  EXPECT_EQ(vport.nStatus, 0) << vport.strErr;
  EXPECT_EQ(nlohmann::json::parse(vport.strOut)["wwpn"].get<std::string>().size(), 23u);
}

// The JSON of each record kind: numbers where programs compute, null for
// what was not counted, SCSI texts without their padding.
TEST(FcoeAgentTool, JsonTypesOfEveryRecordKind) {
  OpsMachine machine;
  // A reference into the machine's topology: the changes below are made before the first tool run,
  // so that the run sees them.
  auto& eth2 = machine.Topology()["adapters"][0]["hba"];
  eth2["stats"]["LIPCount"] = -1;  // the SNIA "not counted"
  eth2["targets"][0]["vendor"] = "  PADDED";
  eth2["targets"][0]["luns"][0]["size"] = "512KiB";
  eth2["targets"][0]["luns"][0]["product"] = "Disk   ";
  // vecNumbers lists the fields that must be JSON numbers in every record of that kind, not
  // numbers written as strings.
  struct Kind {
    const char* pszCommand;
    std::vector<const char*> vecNumbers;
  };
  const Kind kinds[] = {
      {"hbas", {"fcId"}},
      {"fabrics", {"kind", "fabricValue", "fabricNumber"}},
      {"ports", {"type", "fcId", "vportIndex"}},
      {"targets", {"fcId", "scsiBus", "scsiTarget", "lunCount"}},
      {"luns", {"fcId", "scsiBus", "scsiTarget", "scsiLun", "capacityBytes", "blockSizeBytes"}},
      {"vlans", {"id", "stateCode"}},
      {"stats", {"counterId"}},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.pszCommand);
    const ToolResult result = machine.Tool({"--json", kind.pszCommand, "--adapter", "eth2"});
    ASSERT_EQ(result.nStatus, 0) << result.strErr;
    const nlohmann::json records = nlohmann::json::parse(result.strOut)["records"];
    ASSERT_FALSE(records.empty());
    for (const auto& record : records) {
      // A non-negative integer parses as unsigned; a quoted number, a fraction, a negative value
      // or null fails here.
      for (const char* pszNumber : kind.vecNumbers) EXPECT_TRUE(record[pszNumber].is_number_unsigned()) << pszNumber;
      if (record.contains("fcIdText")) {
        EXPECT_TRUE(IsFcIdText(record["fcIdText"].get<std::string>())) << record["fcIdText"];
      }
    }
  }
  const nlohmann::json targets = nlohmann::json::parse(machine.Tool({"--json", "targets"}).strOut)["records"];
  EXPECT_EQ(targets[0]["vendor"], "PADDED");
  const nlohmann::json luns = nlohmann::json::parse(machine.Tool({"--json", "luns"}).strOut)["records"];
  EXPECT_EQ(luns[0]["product"], "Disk");
  // "512KiB" in the topology is 512 * 1024 = 524288 bytes. The number is there for programs and
  // the "capacity" text beside it for people.
  EXPECT_EQ(luns[0]["capacityBytes"], 512u * 1024u);
  EXPECT_EQ(luns[0]["capacity"], "512.00 KiB");
  const nlohmann::json stats = nlohmann::json::parse(machine.Tool({"--json", "stats"}).strOut)["records"];
  // Both adapters are listed here, but only eth2 has the counter set to -1, so exactly one record
  // may be null. It has to be null and not a huge unsigned number, which is what -1 would become
  // if it were converted.
  size_t nNull = 0;
  for (const auto& record : stats) {
    if (record["value"].is_null()) {
      ++nNull;
      EXPECT_EQ(record["counter"], "LIP count");
    } else {
      EXPECT_TRUE(record["value"].is_number_unsigned());
    }
  }
  EXPECT_EQ(nNull, 1u);

  // The tree holds the same records, statistics included.
  const nlohmann::json tree = nlohmann::json::parse(machine.Tool({"--json", "show", "--adapter", "eth2"}).strOut);
  const auto& adapter = tree["adapters"][0];
  EXPECT_TRUE(adapter["fcId"].is_number_unsigned());
  EXPECT_EQ(adapter["statistics"].size(), 17u);
  EXPECT_EQ(adapter["fabrics"][0]["ports"][0]["targets"][0]["vendor"], "PADDED");
}

TEST(FcoeAgentTool, TablesUseWordsSixDigitFcIdsAndSmallCapacities) {
  OpsMachine machine;
  auto& target = machine.Topology()["adapters"][0]["hba"]["targets"][0];
  // A size without a unit counts as bytes, and below 1 KiB the table must print it as "768 bytes"
  // instead of rounding it to a fraction of a larger unit.
  target["luns"][0]["size"] = "768";
  target["luns"][0]["blockSize"] = 256;
  target["luns"][0]["osDevice"] = "/dev/sdq";
  // The kernel's SCSI address of the disk, as lsscsi reads it from sysfs.
  const std::string strSys = machine.Machine().Dir().File("sys");
  std::filesystem::create_directories(strSys + "/class/block/sdq");
  // Nothing creates the target of this link; only its text exists. The address has to come from
  // the last part of that text, 5:0:0:0, so code that insisted on following the link would find
  // nothing.
  std::filesystem::create_directory_symlink("../../../devices/pci0000:00/host5/rport-5:0-0/target5:0:0/5:0:0:0",
                                            strSys + "/class/block/sdq/device");
  const std::map<std::string, std::string> env{{"SYSFS_PATH", strSys}};
  const ToolResult luns = machine.Tool({"luns", "--adapter", "eth2"}, env);
  ASSERT_EQ(luns.nStatus, 0) << luns.strErr;
  EXPECT_EQ(luns.strOut.rfind("Adapter  Target WWPN", 0), 0u) << luns.strOut;
  EXPECT_NE(luns.strOut.find("SCSI address"), std::string::npos) << luns.strOut;
  EXPECT_NE(luns.strOut.find("OS device"), std::string::npos) << luns.strOut;
  EXPECT_TRUE(HasRow(luns.strOut, {"[5:0:0:0]  ", "/dev/sdq  ", "768 bytes  ", "256 bytes"})) << luns.strOut;
  EXPECT_TRUE(HasRow(luns.strOut, {"[0:0:0:1]  "})) << "no OS device: the record's bus as host, channel 0\n"
                                                    << luns.strOut;
  // The device may be given as a path or as the bare kernel name; both must find the one LUN that
  // has this device.
  for (const char* pszDevice : {"/dev/sdq", "sdq"}) {
    SCOPED_TRACE(pszDevice);
    const ToolResult one = machine.Tool({"--json", "luns", "--device", pszDevice}, env);
    ASSERT_EQ(one.nStatus, 0) << one.strErr;
    const nlohmann::json answer = nlohmann::json::parse(one.strOut);
    ASSERT_EQ(answer["records"].size(), 1u) << one.strOut;
    EXPECT_EQ(answer["records"][0]["osDevice"], "/dev/sdq");
    EXPECT_EQ(answer["records"][0]["scsiAddress"], "5:0:0:0");
  }
  EXPECT_EQ(nlohmann::json::parse(machine.Tool({"--json", "luns", "--device", "sdz"}, env).strOut)["records"].size(),
            0u);
  const ToolResult ports = machine.Tool({"ports", "--adapter", "eth2"});
  EXPECT_TRUE(HasRow(ports.strOut, {"Physical port  ", "0x010101"})) << ports.strOut;
  EXPECT_EQ(ports.strOut.find("portWWN"), std::string::npos) << "headings are words, not JSON keys";
}

TEST(FcoeAgentTool, FiltersKeepTheNamedPortsTargetsAndLuns) {
  OpsMachine machine;
  struct Case {
    std::vector<std::string> vecArgs;
    const char* pszKey;
    // An empty list means that the filter matches nothing. That is still a success with status 0,
    // unlike an unknown adapter, which gives status 1.
    std::vector<std::string> vecExpected;  // that field of every record, in order
  };
  // Several filters narrow the result together: in the last row the port and the target both
  // exist, but the target is seen by another port, so no LUN is left. The --target row without an
  // adapter searches both adapters and finds eth4.
  const std::vector<Case> cases = {
      {{"ports", "--virtual"}, "portWWN", {"20:01:00:1B:21:00:02:00", "20:02:00:1B:21:00:02:00"}},
      {{"targets", "--port", "20:01:00:1b:21:00:02:00"}, "portWWN", {"50:00:00:00:00:02:00:02"}},
      {{"targets", "--target", "50:00:00:00:00:04:00:01"}, "adapter", {"eth4"}},
      {{"targets", "--port", "20:02:00:1B:21:00:02:00"}, "portWWN", {}},
      {{"luns", "--target", "50:00:00:00:00:02:00:01"}, "lun", {"0", "1"}},
      {{"luns", "--port", "20:01:00:1B:21:00:02:00"}, "targetPortWWN", {"50:00:00:00:00:02:00:02"}},
      {{"luns", "--port", "20:00:00:1B:21:00:02:00", "--target", "50:00:00:00:00:02:00:02"}, "lun", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.vecArgs));
    std::vector<std::string> vecArgs{"--json"};
    vecArgs.insert(vecArgs.end(), c.vecArgs.begin(), c.vecArgs.end());
    const ToolResult result = machine.Tool(vecArgs);
    ASSERT_EQ(result.nStatus, 0) << result.strErr;
    std::vector<std::string> vecGot;
    const nlohmann::json answer = nlohmann::json::parse(result.strOut);
    // The conversion to std::string throws unless the field is a JSON string. So "lun" is text
    // here ("0", "1"), while the numeric form is the separate scsiLun field.
    for (const auto& record : answer["records"]) vecGot.push_back(record[c.pszKey]);
    EXPECT_EQ(vecGot, c.vecExpected) << result.strOut;
  }
}

TEST(FcoeAgentTool, StatsWithAnIntervalRepeatsWithDeltas) {
  OpsMachine machine;
  const ToolResult json = machine.Tool({"stats", "--interval", "0.05", "--count", "3", "--json"});
  ASSERT_EQ(json.nStatus, 0) << json.strErr;
  std::vector<nlohmann::json> vecLines;
  std::istringstream lines(json.strOut);
  // With an interval each line is a complete JSON document, so a reader can use a sample as soon
  // as its line arrives. The output as a whole is not one document and cannot be parsed in one go.
  for (std::string strLine; std::getline(lines, strLine);) vecLines.push_back(nlohmann::json::parse(strLine));
  ASSERT_EQ(vecLines.size(), 6u) << "one line per adapter per sample";
  for (size_t i = 0; i < vecLines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vecLines[i]["sample"], i / 2 + 1);
    EXPECT_EQ(vecLines[i]["adapter"], i % 2 == 0 ? "eth2" : "eth4");
    const auto& txFrames = vecLines[i]["counters"][1];
    EXPECT_EQ(txFrames["counter"], "Transmitted frames");
    EXPECT_EQ(txFrames["value"], i % 2 == 0 ? 11u : 44u);
    if (i < 2) {
      EXPECT_TRUE(txFrames["delta"].is_null()) << "the first sample has nothing to compare with";
    } else {
      // The testbed's counters do not move between samples, so the difference is 0. It must be the
      // number 0 and not null, because there is now an earlier sample to compare with.
      EXPECT_EQ(txFrames["delta"], 0u);
    }
  }
  const ToolResult text = machine.Tool({"stats", "--adapter", "eth2", "--interval", "0.05", "--count", "2"});
  ASSERT_EQ(text.nStatus, 0) << text.strErr;
  // The first sample shows bare values, and from the second on the change follows in parentheses.
  // The trailing blanks keep "11  " from matching "11 (+0)".
  EXPECT_TRUE(HasRow(text.strOut, {"1  ", "eth2  ", "11  ", "22  "})) << text.strOut;
  EXPECT_TRUE(HasRow(text.strOut, {"2  ", "eth2  ", "11 (+0)  ", "22 (+0)  "})) << text.strOut;
}

TEST(FcoeAgentTool, HbaShowsOneAdapterAsKeyValueLines) {
  OpsMachine machine;
  const ToolResult result = machine.Tool({"hba", "--adapter", "eth2"});
  ASSERT_EQ(result.nStatus, 0) << result.strErr;
  // Entries that end in a line break pin the whole value; "Speed: ", "Link status: " and "Fabric:
  // " only require that the label is there.
  for (const char* pszLine :
       {"Adapter: eth2\n", "Port WWN: 20:00:00:1B:21:00:02:00\n", "Node WWN: 10:00:00:1B:21:00:02:00\n",
        "FC ID: 0x010101\n", "Speed: ", "Link status: ", "Fabric: ", "Virtual ports: 2\n"}) {
    EXPECT_NE(result.strOut.find(pszLine), std::string::npos) << pszLine << "\n" << result.strOut;
  }
  const nlohmann::json json = nlohmann::json::parse(machine.Tool({"--json", "hba", "--adapter", "eth2"}).strOut);
  // The same FC ID as 0x010101 in the text form: 65536 + 256 + 1 = 65793.
  EXPECT_EQ(json["adapter"]["fcId"], 65793u);
  EXPECT_EQ(json["adapter"]["virtualPorts"], 2u);
}

TEST(FcoeAgentTool, NodeNameOfANewVirtualPortCanOnlyBeTheAdapters) {
  OpsMachine machine;
  // Well formed but not the adapter's name, so it passes the usage check and is refused with
  // status 1; the message tells which name would be taken.
  const ToolResult refused =
      machine.Tool({"vport", "create", "--adapter", "eth2", "--wwnn", "10:99:00:1B:21:00:02:00"});
  EXPECT_EQ(refused.nStatus, 1);
  EXPECT_NE(refused.strErr.find("takes the adapter's node WWN (10:00:00:1B:21:00:02:00)"), std::string::npos)
      << refused.strErr;
  // One physical and two virtual ports, as before the refused create.
  EXPECT_EQ(nlohmann::json::parse(machine.Tool({"--json", "ports", "--adapter", "eth2"}).strOut)["records"].size(), 3u)
      << "nothing was created";
  // The adapter's own name in lower case: the comparison must not depend on the case of the
  // digits.
  const ToolResult created =
      machine.Tool({"vport", "create", "--adapter", "eth2", "--wwnn", "10:00:00:1b:21:00:02:00"});
  EXPECT_EQ(created.nStatus, 0) << created.strErr;
  EXPECT_NE(created.strOut.find("created virtual port 20:"), std::string::npos) << created.strOut;
}

TEST(FcoeAgentTool, HelpGivesAnExampleTheExitStatusesAndTheWwpnForm) {
  OpsMachine machine;
  // Help is asked for at three depths: the tool, a command and a command of two words. Each page
  // has to stand on its own, with an example, the exit statuses and the WWPN form.
  for (const std::vector<std::string>& vecArgs :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"luns", "--help"},
        std::vector<std::string>{"vport", "create", "--help"}}) {
    SCOPED_TRACE(testing::PrintToString(vecArgs));
    const ToolResult result = machine.Tool(vecArgs);
    EXPECT_EQ(result.nStatus, 0);
    EXPECT_NE(result.strOut.find("Example:\n  fcoeagent "), std::string::npos) << result.strOut;
    EXPECT_NE(result.strOut.find("Exit status: 0 success; 1 "), std::string::npos) << result.strOut;
    EXPECT_NE(result.strOut.find("20:00:00:1B:21:AA:BB:CC"), std::string::npos) << result.strOut;
  }
}

TEST(FcoeAgentTool, ProgressGoesToATerminalOnlyAndNeverIntoTheOutput) {
  OpsMachine machine;
  const ToolResult piped = machine.Tool({"show"});
  EXPECT_EQ(piped.nStatus, 0);
  EXPECT_EQ(piped.strErr, "") << "no progress into a pipe or file";

  // The last argument gives the tool a terminal as standard error, which is the condition for
  // showing progress; the run above goes without it.
  const ToolResult terminal = machine.Tool({"show"}, {}, true);
  EXPECT_EQ(terminal.nStatus, 0);
  EXPECT_NE(terminal.strErr.find("\rfcoeagent: adapter 1 of 2 (eth2), 0 targets so far"), std::string::npos)
      << terminal.strErr;
  // The count covers the adapters already finished: eth2 has two targets, one behind its physical
  // port and one behind a virtual port.
  EXPECT_NE(terminal.strErr.find("\rfcoeagent: adapter 2 of 2 (eth4), 2 targets so far"), std::string::npos)
      << terminal.strErr;
  // The last four characters are a carriage return and the three of ESC [ K, which erases to the
  // end of the line, so no leftover progress stays in front of the shell's prompt.
  EXPECT_EQ(terminal.strErr.substr(terminal.strErr.size() - 4), "\r\033[K") << "the line is cleared at the end";
  EXPECT_EQ(terminal.strOut, piped.strOut);

  const ToolResult json = machine.Tool({"--json", "show"}, {}, true);
  // Standard error is a terminal here too, so it is --json that silences the progress.
  EXPECT_EQ(json.strErr, "") << "no progress with JSON";
}

TEST(FcoeAgentTool, HbaAddsWhatTheKernelShowsOfThePort) {
  OpsMachine machine;
  const std::string strSys = machine.Machine().Dir().File("sys");
  const auto write = [](const std::string& strPath, const std::string& strText) {
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
    WriteFile(strPath, strText);
  };
  // The kernel's host numbers say nothing about adapter names. The port name is the link between
  // them: 0x2000001b21000200 is eth2's 20:00:00:1B:21:00:02:00, and host8 carries eth4's.
  write(strSys + "/class/fc_host/host7/port_name", "0x2000001b21000200\n");
  write(strSys + "/class/fc_host/host7/supported_speeds", "1 Gbit, 10 Gbit\n");
  write(strSys + "/class/fc_host/host7/port_state", "Online\n");
  write(strSys + "/class/fc_host/host7/symbolic_name", "kavelfc v2.1 over eth2\n");
  write(strSys + "/class/fc_host/host8/port_name", "0x2000001b21000400\n");
  write(strSys + "/class/fc_host/host8/port_state", "Linkdown\n");
  // The firmware version lies under scsi_host, not fc_host, and is found through the same host
  // name, host7.
  write(strSys + "/class/scsi_host/host7/fwrev", "7.10.2\n");
  // The "Driver" line is put together from two places: the name kvl from the end of the device's
  // driver link below, and the version from the module of that name.
  write(strSys + "/module/kvl/version", "3.4.5\n");
  std::filesystem::create_directories(strSys + "/class/net/eth2/device");
  std::filesystem::create_directories(strSys + "/bus/pci/drivers/kvl");
  std::filesystem::create_directory_symlink("../../../bus/pci/drivers/kvl", strSys + "/class/net/eth2/device/driver");

  const ToolResult eth2 = machine.Tool({"hba", "--adapter", "eth2"}, {{"SYSFS_PATH", strSys}});
  ASSERT_EQ(eth2.nStatus, 0) << eth2.strErr;
  for (const char* pszLine : {"Supported speeds: 1 Gbit, 10 Gbit\n", "Port state: Online\n",
                              "Symbolic name: kavelfc v2.1 over eth2\n", "Firmware: 7.10.2\n", "Driver: kvl 3.4.5\n"}) {
    EXPECT_NE(eth2.strOut.find(pszLine), std::string::npos) << pszLine << eth2.strOut;
  }
  const ToolResult eth4 = machine.Tool({"--json", "hba", "--adapter", "eth4"}, {{"SYSFS_PATH", strSys}});
  const nlohmann::json json = nlohmann::json::parse(eth4.strOut);
  // Compares the whole object, so a key with an empty or null value would fail as well. For eth4
  // only the port state was written besides the port name that identifies the host, and there is
  // no driver link.
  EXPECT_EQ(json["adapter"]["kernel"], nlohmann::json({{"portState", "Linkdown"}})) << "only what is known";
}

}  // namespace
}  // namespace fcoetest
