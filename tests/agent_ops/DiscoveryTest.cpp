// Which adapters the enumerations visit and how failures show in their
// results, as a host sees it: agent_host loads the built library, one fresh
// process per case.
//
// Not covered here: an item (port, target, ...) whose own record query
// fails. Every item keeps its record as a fixed cache value built from the
// vendor list, so no fault of the vendor library or the core agent can make
// that query fail, and the library offers no seam to replace the objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/agent_ops/OpsMachine.h"

namespace fcoetest {
namespace {

// Statistics give one record per counter; the transmitted-frames counter
// (label 1181) is enough to tell the adapters apart.
Lines WithoutMostCounters(const Lines& vecLines) {
  Lines vecOut;
  for (const std::string& strLine : vecLines) {
    if (strLine.rfind("stat ", 0) != 0 || strLine.find(" 1181 ") != std::string::npos) vecOut.push_back(strLine);
  }
  return vecOut;
}

struct KindCase {
  const char* pszKind;
  Lines vecExpected;  // after "get agent"
};

void PrintTo(const KindCase& c, std::ostream* pOut) { *pOut << c.pszKind; }

class EveryAdapter : public testing::TestWithParam<KindCase> {};

// eth3 is not FCoE-capable and is not visited; the others come in the core
// agent's order, each adapter's items in fabric and port order.
TEST_P(EveryAdapter, VisitsTheFcoeAdaptersInTheCoreAgentsOrder) {
  OpsMachine machine;
  Lines vecLines = WithoutMostCounters(machine.RunHost({"get", std::string("enum:") + GetParam().pszKind}));
  ASSERT_FALSE(vecLines.empty());
  EXPECT_EQ(Lines(vecLines.begin() + 1, vecLines.end()), GetParam().vecExpected);
}

INSTANTIATE_TEST_SUITE_P(
    , EveryAdapter,
    testing::Values(
        KindCase{"hbas", {"enum hbas 1 2", "hba eth2 20:00:00:1B:21:00:02:00", "hba eth4 20:00:00:1B:21:00:04:00"}},
        KindCase{
            "fabrics",
            {"enum fabrics 1 3", "fabric eth2 0 Fabric 1", "fabric eth2 1 NPIV Fabric 1", "fabric eth4 0 Fabric 1"}},
        KindCase{"ports",
                 {"enum ports 1 4", "port eth2 20:00:00:1B:21:00:02:00 0", "port eth2 20:01:00:1B:21:00:02:00 2",
                  "port eth2 20:02:00:1B:21:00:02:00 2", "port eth4 20:00:00:1B:21:00:04:00 0"}},
        KindCase{"targets",
                 {"enum targets 1 3", "target eth2 50:00:00:00:00:02:00:01 20:00:00:1B:21:00:02:00",
                  "target eth2 50:00:00:00:00:02:00:02 20:01:00:1B:21:00:02:00",
                  "target eth4 50:00:00:00:00:04:00:01 20:00:00:1B:21:00:04:00"}},
        KindCase{"luns",
                 {"enum luns 1 4", "lun eth2 50:00:00:00:00:02:00:01 0", "lun eth2 50:00:00:00:00:02:00:01 1",
                  "lun eth2 50:00:00:00:00:02:00:02 0", "lun eth4 50:00:00:00:00:04:00:01 0"}},
        KindCase{"vlans", {"enum vlans 1 2", "vlan eth2 1002", "vlan eth4 1004"}},
        KindCase{"stats", {"enum stats 1 34", "stat eth2 1181 11", "stat eth4 1181 44"}}),
    [](const auto& info) { return std::string(info.param.pszKind); });

// Every enumeration appends: a second call adds the same records again.
TEST(Enumeration, AppendsToWhatTheVectorAlreadyHolds) {
  OpsMachine machine;
  Lines vecLines = machine.RunHost({"get", "enum:hbas", "enum:hbas", "enum:ports:eth4", "enum:ports:eth4"});
  EXPECT_EQ(vecLines,
            (Lines{"get agent", "enum hbas 1 2", "hba eth2 20:00:00:1B:21:00:02:00", "hba eth4 20:00:00:1B:21:00:04:00",
                   "enum hbas 1 4", "hba eth2 20:00:00:1B:21:00:02:00", "hba eth4 20:00:00:1B:21:00:04:00",
                   "hba eth2 20:00:00:1B:21:00:02:00", "hba eth4 20:00:00:1B:21:00:04:00", "enum ports 1 1",
                   "port eth4 20:00:00:1B:21:00:04:00 0", "enum ports 1 2", "port eth4 20:00:00:1B:21:00:04:00 0",
                   "port eth4 20:00:00:1B:21:00:04:00 0"}));
}

// No adapter to visit: the vector keeps the one record a named call put
// there, and the result tells "nothing to list" from "no list".
struct NoListCase {
  const char* pszName;
  void (*pfnSetUp)(OpsMachine&);
  const char* pszSummary;    // of the enumeration of every adapter
  const char* pszTraced;     // a line the trace must hold
  const char* pszNotTraced;  // and one it must not
};

void PrintTo(const NoListCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class NoAdapterList : public testing::TestWithParam<NoListCase> {};

TEST_P(NoAdapterList, LeavesTheVectorAsItWas) {
  const NoListCase& c = GetParam();
  OpsMachine machine;
  c.pfnSetUp(machine);
  Lines vecLines = machine.RunHost({"get", "enum:hbas:eth2", "enum:hbas"});
  // After the named call's summary and records, the second summary and the
  // vector as it holds them: the same records, nothing added.
  ASSERT_GE(vecLines.size(), 3u) << testing::PrintToString(vecLines);
  const auto itSecond = std::find_if(vecLines.begin() + 2, vecLines.end(),
                                     [](const std::string& strLine) { return strLine.rfind("enum ", 0) == 0; });
  ASSERT_NE(itSecond, vecLines.end()) << testing::PrintToString(vecLines);
  EXPECT_EQ(*itSecond, c.pszSummary);
  EXPECT_EQ(Lines(itSecond + 1, vecLines.end()), Lines(vecLines.begin() + 2, itSecond));
  const std::string strTrace = machine.Trace();
  EXPECT_NE(strTrace.find(c.pszTraced), std::string::npos) << strTrace;
  EXPECT_EQ(strTrace.find(c.pszNotTraced), std::string::npos) << strTrace;
}

INSTANTIATE_TEST_SUITE_P(
    , NoAdapterList,
    testing::Values(
        // The core agent would throw if it were asked for its adapters.
        NoListCase{"FcoeNotInstalled",
                   [](OpsMachine& m) {
                     m.SetFcoeInstalled(L"0");
                     m.Machine().Env()["COREAGENT_THROW"] = "EnumerateAdapters,IsFcoeAdapter";
                   },
                   "enum hbas 1 1", "FCOE is not installed - not reutnring adapters", "EnumerateAdapters"},
        NoListCase{"NoAdapterIsFcoe",
                   [](OpsMachine& m) {
                     for (auto& adapter : m.Topology()["adapters"]) adapter["fcoe"] = false;
                   },
                   "enum hbas 1 1", "ENTRY:  CTovFcoeAgentWin::GetAdaptersThatSupportFCOE",
                   "Unable to retrieve adapter list!"},
        // The vendor library knows no adapter either: the named call finds
        // no record.
        NoListCase{"CoreAgentListsNothing", [](OpsMachine& m) { m.Topology()["adapters"] = nlohmann::json::array(); },
                   "enum hbas 0 0", "CTovFcoeAgentWin::GetAdaptersThatSupportFCOE - EnumerateAdapters failed!",
                   "FCOE is not installed"},
        NoListCase{"CoreAgentThrows", [](OpsMachine& m) { m.Machine().Env()["COREAGENT_THROW"] = "EnumerateAdapters"; },
                   "enum hbas 0 1", "Unable to retrieve adapter list!", "FCOE is not installed"},
        // An adapter it cannot say anything about makes the list unknown,
        // not empty.
        NoListCase{"CoreAgentThrowsForAnAdapter",
                   [](OpsMachine& m) { m.Machine().Env()["COREAGENT_THROW"] = "IsFcoeAdapter"; }, "enum hbas 0 1",
                   "Unable to retrieve adapter list!", "FCOE is not installed"}),
    [](const auto& info) { return std::string(info.param.pszName); });

// A name the core agent does not list is visited all the same, through one
// HBA object that later calls reuse; its failure names it.
TEST(NamedAdapter, NotListedByTheCoreAgentGetsAnObjectAndItsFailureNamesIt) {
  OpsMachine machine;
  Lines vecLines = machine.RunHost({"get", "enum:hbas:eth7", "enum:stats:eth7", "enum:stats:eth7"});
  // The vendor library has no controller for it: neither a record nor
  // statistics can be read.
  EXPECT_EQ(vecLines, (Lines{"get agent", "enum hbas 0 0", "enum stats 0 0", "enum stats 0 0"}));
  const std::string strTrace = machine.Trace();
  EXPECT_EQ(CountOf(strTrace, "Unable to get the HBA for eth7"), 1) << strTrace;
  EXPECT_EQ(CountOf(strTrace, "Unable to get the statistics for eth7"), 2) << strTrace;
  EXPECT_EQ(CountOf(strTrace, "ENTRY:  CTovFcoeHBA::SetupCache"), 1);
}

// The first adapter fails its HBA-level query: the result is false, the
// second adapter's records are there all the same.
TEST(FailingAdapter, FirstOfTwoFailsTheResultButNotTheWalk) {
  OpsMachine machine;
  machine.FailOn("eth2", "HBA_GetPortStatistics", 1);
  Lines vecLines = machine.RunHost({"get", "enum:stats"});
  ASSERT_EQ(vecLines.size(), 2u + 17u) << testing::PrintToString(vecLines);
  EXPECT_EQ(vecLines[1], "enum stats 0 17");
  for (size_t i = 2; i < vecLines.size(); ++i) EXPECT_EQ(vecLines[i].rfind("stat eth4 ", 0), 0u) << vecLines[i];
  const std::string strTrace = machine.Trace();
  EXPECT_EQ(CountOf(strTrace, "Unable to get the statistics for eth2"), 1) << strTrace;
  EXPECT_EQ(CountOf(strTrace, "Unable to get the statistics for eth4"), 0);
}

// Without the vendor library, or with one that registers no entry points,
// nothing about the adapter can be read: no query says otherwise. The rescan
// goes by name and still works with the table missing.
struct NoVendorCase {
  const char* pszName;
  std::string (*pfnLibraryPath)(OpsMachine&);
  const char* pszRefresh;
};

void PrintTo(const NoVendorCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class WithoutVendorData : public testing::TestWithParam<NoVendorCase> {};

TEST_P(WithoutVendorData, QueriesAndTheRescanFail) {
  OpsMachine machine;
  std::string& strLibraryPath = machine.Machine().Env()["LD_LIBRARY_PATH"];
  strLibraryPath = GetParam().pfnLibraryPath(machine);
  EXPECT_EQ(machine.RunHost({"get", "enum:hbas:eth2", "enum:stats:eth2", "refresh:eth2"}),
            (Lines{"get agent", "enum hbas 0 0", "enum stats 0 0", GetParam().pszRefresh}));
  const std::string strTrace = machine.Trace();
  EXPECT_NE(strTrace.find("Unable to get the HBA for eth2"), std::string::npos) << strTrace;
}

INSTANTIATE_TEST_SUITE_P(
    , WithoutVendorData,
    testing::Values(
        NoVendorCase{"NoLibrary", [](OpsMachine& m) { return m.Machine().Dir().Path().string(); }, "refresh 0"},
        NoVendorCase{"NoEntryPoints",
                     [](OpsMachine& m) { return m.Machine().Env()["LD_LIBRARY_PATH"] + "/noregister"; }, "refresh 1"}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
}  // namespace fcoetest
