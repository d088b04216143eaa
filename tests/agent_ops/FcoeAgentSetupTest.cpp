// What fcoeagent says when the agent cannot serve it, and the texts of the
// messages the virtual-port operations return: each fault made real on the
// testbed machine (key store, registration, core agent, vendor library and
// its mutex, cross-agent lock), and its cause, fix and trace in both output
// forms.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/NamedMutex.h"
#include "tests/agent_ops/OpsMachine.h"

namespace fcoetest {
namespace {

using Env = std::map<std::string, std::string>;

// One row is run in text form and again with --json, each time on a new OpsMachine, so prepare is
// called twice for a row and must not rely on what its first call left behind. vecSaid is looked
// for on standard error in both forms, pszCode only in the JSON answer.
struct SetupCase {
  const char* pszName;
  std::function<Env(OpsMachine&)> prepare;  // breaks the machine; returns environment changes
  std::vector<std::string> vecArgs;
  const char* pszCode;
  std::vector<std::string> vecSaid;  // on standard error, with "{dir}" for the machine's folder
};

// Replaces the mark wherever it stands: with /tmp/m as the folder, "{dir}/registry.db" becomes
// "/tmp/m/registry.db". The search starts again from the front after a replacement, so strDir must
// not contain "{dir}" itself, or the loop would not end.
std::string Expand(std::string strText, const std::string& strDir) {
  const std::string strMark = "{dir}";
  for (size_t n = strText.find(strMark); n != std::string::npos; n = strText.find(strMark)) {
    strText.replace(n, strMark.size(), strDir);
  }
  return strText;
}

// This constant and kTrace must stay above kSetupCases: the table joins them into its texts while
// it is being initialized, and objects at namespace scope are initialized in the order they are
// written.
const std::string kAgentKey = "HKLM\\SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\FcoeAgnt";
const std::string kTrace = "the agent's trace is {dir}/FcoeAgnt.txt";

const std::vector<SetupCase> kSetupCases = {
    {"no key store",
     [](OpsMachine& m) {
       // Nothing creates missing.db, so the name alone makes the fault. This is the one row that
       // expects "the agent writes no trace" in place of kTrace.
       return Env{{"TOV_REGISTRY", m.Machine().Dir().File("missing.db")}};
     },
     {"hbas"},
     "no-key-store",
     {"there is no key store at {dir}/missing.db (the setting TOV_REGISTRY names it)", "tovreg import FILE.reg",
      "the agent writes no trace"}},
    {"agent not registered",
     [](OpsMachine& m) {
       // The whole key goes, not just the value, yet the message still has to name InstalledDir as
       // what is missing. The suggested tovreg command is matched only up to the opening quote of
       // the path, which keeps the row independent of the path offered.
       m.Machine().DeleteKey(std::wstring(kAgentsKey) + L"FcoeAgnt");
       return Env{};
     },
     {"hbas"},
     "agent-not-registered",
     {"the agent is not registered: the key store {dir}/registry.db has no value InstalledDir under " + kAgentKey,
      "tovreg set '" + kAgentKey + "' InstalledDir REG_SZ '", kTrace}},
    {"agent registered under another path",
     [](OpsMachine& m) {
       m.Machine().SetString(std::wstring(kAgentsKey) + L"FcoeAgnt", L"InstalledDir", L"/nonexistent/libFcoeAgnt.so");
       return Env{};
     },
     {"show"},
     "agent-registered-elsewhere",
     {"the agent is registered as /nonexistent/libFcoeAgnt.so, which does not exist", "register the installed library",
      kTrace}},
    {"core agent missing",
     [](OpsMachine& m) {
       m.Machine().SetCoreAgentPath(m.Machine().Dir().File("libCoreAgnt.so"));
       return Env{};
     },
     {"hbas"},
     "no-core-agent",
     {"the core agent cannot be loaded: {dir}/libCoreAgnt.so: cannot open shared object file",
      "install the core agent at {dir}/libCoreAgnt.so", kTrace}},
    {"core agent without its export",
     [](OpsMachine& m) {
       // Here the file loads but lacks the entry point. The code is the same no-core-agent as for
       // a missing file, so only the text tells the two faults apart.
       m.Machine().SetCoreAgentPath(NoExportLibraryPath());
       return Env{};
     },
     {"hbas"},
     "no-core-agent",
     {"does not export GetCoreAgentPvt", kTrace}},
    {"vendor library missing",
     [](OpsMachine& m) {
       // The returned value takes the place of the machine's own search path. The next row makes
       // the same change and runs vport generate, so an enumeration and a virtual-port command
       // must both report the missing library under one code.
       return Env{{"LD_LIBRARY_PATH", m.Machine().Dir().Path()}};
     },
     {"hbas"},
     "no-vendor-library",
     {"the adapter vendor's library cannot be loaded: libkavelhapi.so: cannot open shared object file",
      "LD_LIBRARY_PATH", kTrace}},
    {"vendor library missing, adapter named",
     [](OpsMachine& m) {
       return Env{{"LD_LIBRARY_PATH", m.Machine().Dir().Path()}};
     },
     {"vport", "generate", "--adapter", "eth2"},
     "no-vendor-library",
     {"libkavelhapi.so: cannot open shared object file", kTrace}},
    {"vendor mutex file not a regular file",
     [](OpsMachine&) {
       // A FIFO at the mutex's name: the agent refuses it, and the command's
       // look at who holds the mutex must not wait on it.
       const std::string strObject = tov::platform::NamedMutexObjectName(L"Global\\CHBAAPINTMUT");
       // The result of mkdir is not checked because the directory may already be there. mkfifo is
       // checked: it fails if the name exists, so the name must be free again when the JSON pass
       // of this row prepares its machine.
       mkdir(strObject.substr(0, strObject.rfind('/')).c_str(), 0700);
       EXPECT_EQ(mkfifo(strObject.c_str(), 0600), 0);
       return Env{};
     },
     {"hbas"},
     "vendor-mutex-unusable",
     {"the vendor library's mutex Global\\CHBAAPINTMUT cannot be used: the mutex file /run/fcoeagent/tovmtx.",
      "@Global.CHBAAPINTMUT is not a regular file", kTrace}},
};

TEST(FcoeAgentSetup, EachFaultNamesItsCauseTheFixAndTheTrace) {
  for (const SetupCase& c : kSetupCases) {
    // A fresh machine for each form keeps the fault of one pass out of the other; the eight rows
    // make sixteen runs.
    for (const bool bJson : {false, true}) {
      SCOPED_TRACE(std::string(c.pszName) + (bJson ? " (json)" : ""));
      OpsMachine machine;
      const Env env = c.prepare(machine);
      std::vector<std::string> vecArgs = c.vecArgs;
      if (bJson) vecArgs.push_back("--json");  // after the command, as people type it
      const ToolResult result = machine.Tool(vecArgs, env);
      const std::string& strDir = machine.Machine().Dir().Path();
      EXPECT_EQ(result.nStatus, 1);
      for (const std::string& strSaid : c.vecSaid) {
        // The texts are expected on standard error with --json as well, so a person reading the
        // terminal and a program reading standard output both learn the cause.
        EXPECT_NE(result.strErr.find(Expand(strSaid, strDir)), std::string::npos) << result.strErr;
      }
      if (!bJson) {
        EXPECT_EQ(result.strOut, "");
        continue;
      }
      const nlohmann::json answer = nlohmann::json::parse(result.strOut);
      EXPECT_FALSE(answer["ok"].get<bool>());
      EXPECT_EQ(answer["error"]["code"], c.pszCode);
      // The JSON message and trace note must appear word for word on standard error, which keeps
      // the two forms from drifting apart.
      EXPECT_NE(result.strErr.find(answer["error"]["message"].get<std::string>()), std::string::npos);
      EXPECT_NE(result.strErr.find(answer["error"]["traceNote"].get<std::string>()), std::string::npos);
      // The trace path is a field of its own beside the note, so a program can open the file
      // without parsing a sentence. Without a key store the field is null, not an empty string or
      // a path to a file that was not written.
      if (std::string(c.pszCode) != "no-key-store") {
        EXPECT_EQ(answer["error"]["trace"], strDir + "/FcoeAgnt.txt");
      } else {
        EXPECT_TRUE(answer["error"]["trace"].is_null()) << "no key store, no trace";
      }
    }
  }
}

TEST(FcoeAgentSetup, LockedConfigurationIsNamedWhenAVirtualPortChangeIsRefused) {
  OpsMachine machine;
  // The lock is held until the test ends, so it covers both commands. Had it not been taken, the
  // commands could go through and the refusals below would mean nothing, hence the assertion.
  LockHolder holder(machine);
  ASSERT_TRUE(holder.Locked());
  const Env env{{"COREAGENT_LOCK_TIMEOUT_MS", "100"}};
  // A create in text form and a delete in JSON form: both kinds of change have to name the lock,
  // and the delete names a virtual port that exists, so the lock is what stops it.
  for (const std::vector<std::string>& vecArgs :
       {std::vector<std::string>{"vport", "create", "--adapter", "eth2"},
        std::vector<std::string>{"--json", "vport", "delete", "--adapter", "eth2", "--wwpn",
                                 "20:01:00:1B:21:00:02:00"}}) {
    SCOPED_TRACE(testing::PrintToString(vecArgs));
    const ToolResult result = machine.Tool(vecArgs, env);
    EXPECT_EQ(result.nStatus, 1);
    EXPECT_NE(result.strErr.find("the configuration is locked by another agent"), std::string::npos) << result.strErr;
    EXPECT_NE(result.strErr.find("the agent's trace is " + machine.Machine().Dir().File("FcoeAgnt.txt")),
              std::string::npos)
        << result.strErr;
    if (vecArgs[0] == "--json") {
      EXPECT_EQ(nlohmann::json::parse(result.strOut)["error"]["code"], "configuration-locked");
    }
  }
}

TEST(FcoeAgentSetup, ALibraryThatCannotBeLoadedGivesTheLoadersMessage) {
  OpsMachine machine;
  // The command is started directly here so that --library can name a file that does not exist;
  // the loader's own words must then reach the user, together with the option that cures it.
  const ToolResult result = RunCaptured(FcoeAgentToolPath(), {"--library", "/nonexistent/libFcoeAgnt.so", "hbas"},
                                        machine.Machine().Env(), machine.Machine().Dir().Path());
  EXPECT_EQ(result.nStatus, 1);
  EXPECT_NE(result.strErr.find("/nonexistent/libFcoeAgnt.so: cannot open shared object file"), std::string::npos)
      << result.strErr;
  EXPECT_NE(result.strErr.find("--library PATH"), std::string::npos) << result.strErr;
}

// A null pszFunction means that the arguments alone cause the refusal; dwStatus is then not used.
struct MessageCase {
  const char* pszName;
  const char* pszFunction;  // vendor function that fails on eth2, or null
  unsigned int dwStatus;
  std::vector<std::string> vecArgs;  // after "vport"
  unsigned int dwId;
  const char* pszText;
};

// The status of KAVEL_CreateVPort selects the message: 16 gives 0x370000CD (in use), 17 gives
// 0x370000CC (no more ports), and 5 gives the general 0x370000CE, which carries the WWPN. The
// expected texts are complete, inserts included, because the JSON text is compared for equality.
const std::vector<MessageCase> kMessageCases = {
    {"invalid WWPN",
     nullptr,
     0,
     {"delete", "--adapter", "eth2", "--wwpn", "20:00:G1"},
     0x370000CB,
     "The WWPN 20:00:G1 is not valid: a WWPN is eight two-digit hexadecimal groups separated by colons, such as "
     "20:00:00:1B:21:AA:BB:CC."},
    {"WWPN in use",
     "KAVEL_CreateVPort",
     16,
     {"create", "--adapter", "eth2"},
     0x370000CD,
     "The WWPN is already in use by another port."},
    {"no more virtual ports",
     "KAVEL_CreateVPort",
     17,
     {"create", "--adapter", "eth2"},
     0x370000CC,
     "No more virtual ports can be created on this adapter."},
    {"creation failed",
     "KAVEL_CreateVPort",
     5,
     {"create", "--adapter", "eth2", "--wwpn", "20:05:00:1B:21:00:02:00"},
     0x370000CE,
     "The virtual port 20:05:00:1B:21:00:02:00 could not be created."},
    {"no WWPN generated",
     "KAVEL_GeneratePortWWN",
     5,
     {"create", "--adapter", "eth2"},
     0x370000CA,
     "The adapter could not generate a WWPN for the new virtual port."},
    {"no such virtual port",
     nullptr,
     0,
     {"delete", "--adapter", "eth2", "--wwpn", "20:09:00:1B:21:00:02:00"},
     0x370000CF,
     "There is no virtual port with the WWPN 20:09:00:1B:21:00:02:00 on this adapter."},
    {"physical port",
     nullptr,
     0,
     {"delete", "--adapter", "eth2", "--wwpn", "20:00:00:1B:21:00:02:00"},
     0x370000D6,
     "The physical port cannot be deleted; only virtual ports can."},
};

TEST(FcoeAgentSetup, EveryMessageIdReadsAsTextWithItsInsertsAndAdapter) {
  for (const MessageCase& c : kMessageCases) {
    SCOPED_TRACE(c.pszName);
    OpsMachine machine;
    // Set once for both runs below. A refused change must leave nothing behind, since the JSON run
    // repeats the same command on the same machine and expects the same refusal.
    if (c.pszFunction != nullptr) machine.FailOn("eth2", c.pszFunction, c.dwStatus);
    std::vector<std::string> vecArgs{"vport"};
    vecArgs.insert(vecArgs.end(), c.vecArgs.begin(), c.vecArgs.end());
    const ToolResult text = machine.Tool(vecArgs);
    EXPECT_EQ(text.nStatus, 1);
    // Standard output puts the adapter in front of the text and ends the line right after it, so
    // nothing may follow the message. On standard error only the text itself is looked for.
    EXPECT_NE(text.strOut.find(std::string("eth2: ") + c.pszText + "\n"), std::string::npos) << text.strOut;
    EXPECT_NE(text.strErr.find(c.pszText), std::string::npos) << text.strErr;

    vecArgs.insert(vecArgs.begin(), "--json");
    const ToolResult json = machine.Tool(vecArgs);
    const nlohmann::json answer = nlohmann::json::parse(json.strOut);
    EXPECT_EQ(answer["error"]["code"], "vport-refused");
    // Exactly one message, and an assertion because element 0 is read next.
    ASSERT_EQ(answer["messages"].size(), 1u);
    const nlohmann::json& message = answer["messages"][0];
    EXPECT_EQ(message["id"], c.dwId);
    EXPECT_EQ(message["class"], 0x10u);
    EXPECT_EQ(message["text"], c.pszText);
    EXPECT_EQ(message["adapters"], nlohmann::json::array({"eth2"}));
    EXPECT_EQ(message["sources"], nlohmann::json::array({"PCI\\VEN_8086&DEV_10FB\\0002"}));
  }
}

}  // namespace
}  // namespace fcoetest
