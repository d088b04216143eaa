// The HBA's lists: fabrics from the vendor port list, the ports, targets and
// LUNs gathered over them, VLANs, statistics and target rescans.
#include <gtest/gtest.h>

#include "HbaFixture.h"
#include "model/FcoeFabric.h"
#include "model/FcoeLUN.h"
#include "model/FcoePort.h"
#include "model/FcoeTarget.h"
#include "model/FcoeVLAN.h"

namespace hbatest {
namespace {

using HbaListsTest = HbaTest;

// Adapter eth2 whose port list holds the physical port with type bPhysical,
// then one virtual port per entry of vecVirtualTypes.
json PortTypes(int nPhysical, const std::vector<int>& vecVirtualTypes) {
  // The name eth2 is what the tests pass to MakeHBA, so the adapter built here is found under it.
  json adapter = Adapter("eth2");
  adapter["hba"]["port"]["type"] = nPhysical;
  json vports = json::array();
  for (size_t i = 0; i < vecVirtualTypes.size(); ++i) {
    // Entry i gets the WWPN 20:0(i+1):00:1B:21:AA:BB:CC, so the first virtual port is 20:01:...
    // and the second 20:02:.... Tests that hang targets on a port or compare WWPNs depend on this
    // numbering. The leading "20:0" leaves room for one digit, so the list must stay below ten
    // entries.
    vports.push_back({{"wwpn", "20:0" + std::to_string(i + 1) + ":00:1B:21:AA:BB:CC"}, {"type", vecVirtualTypes[i]}});
  }
  adapter["hba"]["vports"] = vports;
  return adapter;
}

// Returns the kinds in the order GetFabrics lists them, so comparing the result checks the order
// as well as the set. The checks are EXPECT because the ASSERT macros cannot be used in a function
// that returns a value.
std::vector<DWORD> Kinds(CTovFcoeHBA& hba) {
  std::vector<std::shared_ptr<CTovFcoeFabric>> vec;
  EXPECT_TRUE(hba.GetFabrics(vec));
  std::vector<DWORD> vecKinds;
  for (const auto& sp : vec) {
    TOV_FCOE_FABRIC record;
    EXPECT_TRUE(sp->Get(record));
    vecKinds.push_back(record.dwKind);
  }
  return vecKinds;
}

// Keeps the order of GetPorts and reads strWWN2, the field that holds the port's own WWPN, for
// comparison with the WWPNs PortTypes hands out.
std::vector<std::string> PortWWNs(CTovFcoeHBA& hba) {
  std::vector<std::string> vec;
  for (const auto& sp : List(hba, &CTovFcoeHBA::GetPorts)) {
    TOV_FCOE_PORT record;
    EXPECT_TRUE(sp->Get(record));
    vec.push_back(Narrow(record.strWWN2));
  }
  return vec;
}

// Types 0 give a fabric of kind 0, types 2 and 3 one of kind 1; the types 1, 7 and 9 give none.
// Ports of one kind share a fabric: physical type 2 with virtual types {2, 0} makes {0, 1}, not
// three fabrics, and kind 0 comes first although its port is the last entry. With no usable port
// the list is empty, yet GetFabrics still returns true.
TEST_F(HbaListsTest, FabricsFollowThePortTypesPhysicalFirst) {
  const struct {
    const char* pszCase;
    int nPhysical;
    std::vector<int> vecVirtual;
    std::vector<DWORD> vecKinds;
  } cases[] = {
      {"physical and virtual", 0, {2, 3}, {0, 1}},
      {"virtual entries before the physical one", 2, {2, 0}, {0, 1}},
      {"physical only", 0, {}, {0}},
      {"no fabric login only", 1, {1}, {}},
      {"virtual only", 2, {3}, {1}},
      {"unknown types", 7, {9}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    // The HBAs of the previous case are let go before UseAdapters puts another adapter list in
    // place, so that no object built on the old list is carried into the next case.
    m_vecHBAs.clear();
    m_spHba.reset();
    UseAdapters(json::array({PortTypes(c.nPhysical, c.vecVirtual)}));
    EXPECT_EQ(Kinds(MakeHBA("eth2")), c.vecKinds);
  }
}

// Checks that ports, targets and LUNs are reached by walking the fabrics in their order, not in
// the order the library lists the ports. The physical port is given type 2 so that the two orders
// differ.
TEST_F(HbaListsTest, PortsTargetsAndLunsAreGatheredInFabricOrder) {
  json adapter = PortTypes(2, {0, 3});
  // Set explicitly because the first target below names its port by this WWPN.
  adapter["hba"]["port"]["wwpn"] = "20:00:00:1B:21:AA:BB:CC";
  // Each target is tied to a port by WWPN: the first one to the physical port, the second to
  // virtual port 20:01, which has type 0. The targets are listed in the opposite order to the one
  // in which their fabrics are walked.
  adapter["hba"]["targets"] = {
      {{"wwpn", "50:06:01:60:3E:A0:11:01"}, {"port", "20:00:00:1B:21:AA:BB:CC"}, {"luns", {{{"size", "1GiB"}}}}},
      {{"wwpn", "50:06:01:61:3E:A0:11:01"},
       {"port", "20:01:00:1B:21:AA:BB:CC"},
       {"luns", {{{"size", "1GiB"}}, {{"size", "2GiB"}}}}},
  };
  UseAdapters(json::array({adapter}));
  CTovFcoeHBA& hba = MakeHBA("eth2");
  // The kind-0 fabric holds the type-0 port (the second entry), the kind-1
  // fabric the type-2 physical entry and the type-3 one.
  EXPECT_EQ(PortWWNs(hba), (std::vector<std::string>{"20:01:00:1B:21:AA:BB:CC", "20:00:00:1B:21:AA:BB:CC",
                                                     "20:02:00:1B:21:AA:BB:CC"}));
  std::vector<std::string> vecTargets;
  for (const auto& sp : List(hba, &CTovFcoeHBA::GetTargets)) {
    TOV_FCOE_TARGET record;
    EXPECT_TRUE(sp->Get(record));
    vecTargets.push_back(Narrow(record.strPortWWN));
  }
  // The target on the type-0 port comes first, since the kind-0 fabric is walked before the kind-1
  // fabric.
  EXPECT_EQ(vecTargets, (std::vector<std::string>{"50:06:01:61:3E:A0:11:01", "50:06:01:60:3E:A0:11:01"}));
  // One LUN on the first target and two on the second.
  EXPECT_EQ(List(hba, &CTovFcoeHBA::GetLUNs).size(), 3u);
}

// The order of the calls matters here: the fabrics are cached first, then the VLAN read replaces
// the adapter handle, and only after that are targets and LUNs asked for through the cached
// fabrics.
TEST_F(HbaListsTest, ListsAreCachedForAPeriodAndRebuiltAfterReopening) {
  json adapter = PortTypes(0, {2});
  adapter["hba"]["targets"] = {{{"wwpn", "50:06:01:60:3E:A0:11:01"}, {"luns", {{{"size", "1GiB"}}}}}};
  adapter["hba"]["vlans"] = {{{"id", 1002}}};
  UseAdapters(json::array({adapter}));
  TestClock clock;
  CTovFcoeHBA& hba = MakeHBA("eth2");
  EXPECT_EQ(List(hba, &CTovFcoeHBA::GetFabrics).size(), 2u);
  // Taken after GetFabrics has filled the cache, so a GetPorts call that read the port list again
  // would raise the count.
  const auto ullPortListCalls = Sim::Calls("KAVEL_GetFCPortList");
  EXPECT_EQ(List(hba, &CTovFcoeHBA::GetPorts).size(), 2u);
  EXPECT_EQ(Sim::Calls("KAVEL_GetFCPortList"), ullPortListCalls) << "read again within the period";

  // Reading the VLANs re-opens the adapter and closes the handle the cached
  // fabrics were built with; their targets must still be readable.
  EXPECT_EQ(List(hba, &CTovFcoeHBA::GetVLANs).size(), 1u);
  EXPECT_EQ(List(hba, &CTovFcoeHBA::GetTargets).size(), 1u);
  EXPECT_EQ(List(hba, &CTovFcoeHBA::GetLUNs).size(), 1u);
  EXPECT_EQ(Sim::OpenHandles(), 1u) << "every handle but the current one is closed";

  // One millisecond more than the period, so the cached list is out of date whichever way the
  // limit itself is treated.
  clock.Advance(CTovFcoeHBA::kRefreshPeriodMs + 1);
  const auto ullBefore = Sim::Calls("KAVEL_GetFCPortList");
  List(hba, &CTovFcoeHBA::GetFabrics);
  // Only a rise is asked for, which leaves open how many library calls one rebuild of the list
  // takes.
  EXPECT_GT(Sim::Calls("KAVEL_GetFCPortList"), ullBefore);
}

// The first read offers room for one VLAN. If the library reports more, as in "three" with 1
// offered and 3 reported, a second read follows; with one VLAN or none the first read is enough.
// The last two cases check the filter on the entries: ids 1 to 4094 are kept, both ends included,
// while 0, 4095 and 65535 are skipped and counted in one trace line.
TEST_F(HbaListsTest, VlanListIsReadInTwoPassesOrNotAtAll) {
  // Null is kept apart from an empty array: null means that the records match the listed VLANs,
  // while the empty array of "never fits" means that no record may come back.
  const json kShownAsListed = nullptr;
  const struct {
    const char* pszCase;
    json vlans;
    json faults;
    unsigned long long ullCalls;
    std::string strLine;
    bool bRead;
    json shown;  // the VLANs of the records; null: those listed
  } cases[] = {
      {"three",
       {{{"id", 1002}}, {{"id", 1003}, {"state", 2}}, {{"id", 4094}}},
       json::object(),
       2,
       "GetVLANList() failed Input No of vlans = 1, dwNoOfVlans = 3",
       true,
       kShownAsListed},
      {"one", {{{"id", 1002}}}, json::object(), 1, "Looks like there is only 1 Vlan", true, kShownAsListed},
      {"none", json::array(), json::object(), 1, "Looks like there are no Vlans found on this HBA", true,
       kShownAsListed},
      // A list that never fits is read a bounded number of times and then
      // fails: no VLANs is not the answer.
      {"never fits",
       {{{"id", 1}}, {{"id", 2}}},
       {{"KAVEL_GetVlanIdList", {{"moreData", "always"}}}},
       tov::model::kMaxVendorListReads,
       "GetVLANList() failed Inout No of Vlans = ",
       false,
       json::array()},
      // Before: 999 records of VLAN 0 beside the one VLAN, from room the
      // library reported but never filled.
      {"count overstated",
       {{{"id", 1002}}},
       {{"KAVEL_GetVlanIdList", {{"moreData", "unflagged"}, {"reportedCount", 1000}}}},
       2,
       "CTovFcoeVLAN::GetVlansList_HBA: 999 entries without a VLAN id are skipped",
       true,
       {{{"id", 1002}}}},
      {"ids that name no VLAN",
       {{{"id", 0}}, {{"id", 1}}, {{"id", 4094}}, {{"id", 4095}}, {{"id", 65535}}},
       json::object(),
       2,
       "CTovFcoeVLAN::GetVlansList_HBA: 3 entries without a VLAN id are skipped",
       true,
       {{{"id", 1}}, {{"id", 4094}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    // Start each case without the HBA of the case before, whose cached VLANs would otherwise be at
    // hand.
    m_vecHBAs.clear();
    m_spHba.reset();
    json adapter = Adapter("eth2");
    adapter["hba"]["vlans"] = c.vlans;
    adapter["hba"]["faults"] = c.faults;
    UseAdapters(json::array({adapter}));
    CTovFcoeHBA& hba = MakeHBA("eth2");
    std::vector<std::shared_ptr<CTovFcoeVLAN>> vecVLANs;
    const json& shown = c.shown.is_null() ? c.vlans : c.shown;
    // GetVLANs returns true for an adapter without VLANs and false only for the list that never
    // fits, so a caller can tell "none" from "not known".
    EXPECT_EQ(hba.GetVLANs(vecVLANs), c.bRead);
    // The number is that of this case alone: "three" expects 2 and the next case 1, so the
    // counters have to start anew between cases.
    EXPECT_EQ(Sim::Calls("KAVEL_GetVlanIdList"), c.ullCalls);
    EXPECT_TRUE(TracedPart(c.strLine)) << c.strLine;
    // An ASSERT, because the loop below indexes vecVLANs by the positions in shown and would run
    // past the end of a shorter list.
    ASSERT_EQ(vecVLANs.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      TOV_FCOE_VLAN record;
      ASSERT_TRUE(vecVLANs[i]->Get(record));
      const DWORD dwId = shown[i]["id"];
      // A VLAN listed without a state counts as state 1, so only VLAN 1003, listed with state 2,
      // expects the other state text.
      const DWORD dwState = shown[i].value("state", 1);
      EXPECT_EQ(record.dwVlanId, dwId);
      EXPECT_EQ(vecVLANs[i]->m_wVlanId, dwId);
      EXPECT_EQ(record.dwVlanState, dwState);
      EXPECT_EQ(Narrow(record.strVlanName), "VLAN " + std::to_string(dwId));
      // State 1 has its own text and any other state shares the second one; the test below checks
      // this with state 7.
      EXPECT_EQ(Narrow(record.strVlanState), Text(dwState == 1 ? 1146 : 1147));
      EXPECT_EQ(Narrow(record.strAdapterName), "eth2");
      EXPECT_EQ(Narrow(record.strAdapterInfo), std::string(kAdapterInfo) + "eth2");
    }
  }
}

// The id and state come out of the packed entry as they went in. The id 4095, which GetVLANs
// leaves out of its list, is accepted here: the range check belongs to reading the list and not to
// the object.
TEST_F(HbaListsTest, VlanRecordIsAFixedValue) {
  // Built directly: the object reads nothing from the library.
  CTovFcoeVLAN vlan(nullptr, L"eth2", L"info", 0, KAVEL_MAKE_VLAN_ENTRY(4095, 7));
  TOV_FCOE_VLAN record;
  ASSERT_TRUE(vlan.Get(record));
  EXPECT_EQ(record.dwVlanId, 4095u);
  EXPECT_EQ(record.dwVlanState, 7u);
  EXPECT_EQ(Narrow(record.strVlanState), Text(1147));
  // Get leaves the finished record in the object's cache under kKeyRecord.
  EXPECT_TRUE(vlan.m_spCache->Exists(CTovFcoeVLAN::kKeyRecord));
}

// GetStatistics appends to the vector it is given. The same vector goes through all three calls,
// so its size tells what each one added: 17 after eth2, still 17 after the failed eth3, and 34
// after eth4.
TEST_F(HbaListsTest, StatisticsGiveOneRecordPerCounter) {
  json adapter = Adapter("eth2");
  // RxWords is larger than 32 bits can hold, so a value cut short on the way would show.
  // InvalidCRCCount is -1, which becomes all ones as an unsigned 64-bit value and stands for a
  // counter that is not kept.
  adapter["hba"]["stats"] = {{"SecondsSinceLastReset", 3600}, {"TxFrames", 1000},    {"RxWords", 123456789012LL},
                             {"InvalidCRCCount", -1},         {"FcoeRxDropped", 17}, {"FipKeepAliveTx", 42}};
  json failing = Adapter("eth3");
  failing["hba"]["faults"] = {{"HBA_GetPortStatistics", {{"status", 1}}}};
  json noProperties = Adapter("eth4");
  noProperties["hba"]["stats"] = {{"TxFrames", 5}, {"FcoeRxDropped", 17}};
  noProperties["hba"]["faults"] = {{"KAVEL_GetFCAndNICProperties", {{"status", 1}}}};
  UseAdapters(json::array({adapter, failing, noProperties}));

  std::vector<TOV_FCOE_STATISTICS> vec;
  ASSERT_TRUE(MakeHBA("eth2").GetStatistics(vec));
  // The loop and the table below index up to 16, so a shorter list must end the test here.
  ASSERT_EQ(vec.size(), 17u);
  for (size_t i = 0; i < vec.size(); ++i) {
    // The ids run from 1180 to 1196 without a gap, and each id is also the number of the text that
    // names the counter.
    EXPECT_EQ(vec[i].dwStatisticId, 1180u + i);
    EXPECT_EQ(Narrow(vec[i].strName), Text(vec[i].dwStatisticId));
    EXPECT_FALSE(vec[i].strName.IsEmpty());
    EXPECT_EQ(Narrow(vec[i].strAdapterName), "eth2");
  }
  const struct {
    size_t nIndex;
    ULONGLONG ullValue;
    const char* pszText;
  } values[] = {{0, 3600, "3600"},
                {1, 1000, "1000"},
                {4, 123456789012ULL, "123456789012"},
                {2, 0, "0"},
                {14, ~0ULL, "Not available"},
                {15, 17, "17"},
                {16, 42, "42"}};
  // Position 2 is a counter the adapter was given no value for: it reads 0 and is shown as "0".
  // Position 14 holds all ones and is shown as "Not available", so the two cases stay distinct.
  for (const auto& v : values) {
    EXPECT_EQ(vec[v.nIndex].ullValue, v.ullValue) << v.nIndex;
    EXPECT_EQ(Narrow(vec[v.nIndex].strValue), v.pszText) << v.nIndex;
  }
  EXPECT_TRUE(Traced("EXIT:  CTovFcoeHBA::GetStatistics, bReturn=true"));

  // A failed port read appends nothing; failed properties leave their two
  // counters at 0 but keep the port counters.
  EXPECT_FALSE(MakeHBA("eth3").GetStatistics(vec));
  EXPECT_EQ(vec.size(), 17u);
  EXPECT_FALSE(MakeHBA("eth4").GetStatistics(vec));
  ASSERT_EQ(vec.size(), 34u);
  // The records of eth4 start at index 17, so 18 is its TxFrames (17 + 1) and 32 its FcoeRxDropped
  // (17 + 15). The latter is 0 although the adapter was given 17, because that counter comes with
  // the properties whose read fails.
  EXPECT_EQ(vec[18].ullValue, 5u);
  EXPECT_EQ(vec[32].ullValue, 0u);
  EXPECT_EQ(Narrow(vec[33].strAdapterName), "eth4");
}

// The result of the library call decides both the return value and whether the success line is
// traced.
TEST_F(HbaListsTest, RefreshTargetsAsksTheLibraryToRescan) {
  json failing = Adapter("eth3");
  failing["hba"]["faults"] = {{"KAVEL_RescanScsiBus", {{"status", 1}}}};
  UseAdapters(json::array({Adapter("eth2"), failing}));
  EXPECT_TRUE(MakeHBA("eth2").RefreshTargets());
  EXPECT_TRUE(Traced("CTovFcoeHBA::RefreshTargetInfo - successful"));
  EXPECT_EQ(Sim::Calls("KAVEL_RescanScsiBus"), 1u);
  EXPECT_FALSE(MakeHBA("eth3").RefreshTargets());
  // The same line was traced for eth2 above, so this check needs the trace to start afresh for
  // eth3.
  EXPECT_FALSE(Traced("CTovFcoeHBA::RefreshTargetInfo - successful"));
}

}  // namespace
}  // namespace hbatest
