// What the HBA reports when the vendor library cannot give it a list whole:
// a failing read, a port list that grows between its count and its read, a
// count the library overstates, and a handle the library no longer knows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "HbaFixture.h"
#include "model/FcoeFabric.h"
#include "model/FcoeLUN.h"
#include "model/FcoePort.h"
#include "model/FcoeTarget.h"
#include "model/FcoeVLAN.h"

namespace hbatest {
namespace {

using HbaFailureTest = HbaTest;

// Adapter eth2: the physical port and two virtual ports, one target with
// one LUN seen through the physical port, one VLAN.
json SmallAdapter(const json& faults = json::object()) {
  json adapter = Adapter("eth2");
  adapter["hba"]["vports"] = {{{"wwpn", "20:01:00:1B:21:AA:BB:CC"}}, {{"wwpn", "20:02:00:1B:21:AA:BB:CC"}}};
  adapter["hba"]["targets"] = {{{"wwpn", "50:06:01:60:3E:A0:11:01"}, {"luns", {{{"size", "1GiB"}}}}}};
  adapter["hba"]["vlans"] = {{{"id", 1002}}};
  adapter["hba"]["faults"] = faults;
  return adapter;
}

// One of the HBA's list queries: its result, and the number of items in *pn.
using ListQuery = std::function<bool(CTovFcoeHBA&, size_t*)>;

template <typename T>
ListQuery Query(bool (CTovFcoeHBA::*pfn)(std::vector<std::shared_ptr<T>>&)) {
  return [pfn](CTovFcoeHBA& hba, size_t* pn) {
    std::vector<std::shared_ptr<T>> vec;
    const bool bResult = (hba.*pfn)(vec);
    *pn = vec.size();
    return bResult;
  };
}

// Before: an empty list with success, cached as if it were the adapter's.
TEST_F(HbaFailureTest, UnreadableListFailsItsQueryUntilItCanBeRead) {
  const struct {
    const char* pszFunction;
    unsigned int uSkip;  // calls before the failing one
    unsigned int uStatus;
    ListQuery fnQuery;
    size_t nItems;  // once the list can be read
  } cases[] = {
      {"KAVEL_GetFCPortList", 0, 1, Query(&CTovFcoeHBA::GetPorts), 3},  // the count
      {"KAVEL_GetFCPortList", 0, 10, Query(&CTovFcoeHBA::GetPorts), 3},
      {"KAVEL_GetFCPortList", 1, 1, Query(&CTovFcoeHBA::GetFabrics), 2},  // the list itself
      {"KAVEL_GetFCPortList", 1, 12, Query(&CTovFcoeHBA::GetFabrics), 2},
      {"KAVEL_GetTargetList", 0, 1, Query(&CTovFcoeHBA::GetTargets), 1},
      {"KAVEL_GetTargetList", 0, 8, Query(&CTovFcoeHBA::GetTargets), 1},
      {"KAVEL_GetVlanIdList", 0, 1, Query(&CTovFcoeHBA::GetVLANs), 1},
      {"KAVEL_GetVlanIdList", 0, 2, Query(&CTovFcoeHBA::GetVLANs), 1},
      {"HBA_GetFcpTargetMapping", 0, 1, Query(&CTovFcoeHBA::GetLUNs), 1},
      {"HBA_GetFcpTargetMapping", 0, 10, Query(&CTovFcoeHBA::GetLUNs), 1},
  };
  TestClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pszFunction) + " status " + std::to_string(c.uStatus) + " after " +
                 std::to_string(c.uSkip));
    m_vecHBAs.clear();
    m_spHba.reset();
    UseAdapters(
        json::array({SmallAdapter({{c.pszFunction, {{"status", c.uStatus}, {"skip", c.uSkip}, {"count", 1}}}})}));
    CTovFcoeHBA& hba = MakeHBA("eth2");
    size_t nItems = 99;
    EXPECT_FALSE(c.fnQuery(hba, &nItems));
    EXPECT_EQ(nItems, 0u);
    // Nothing was cached: the next query reads the list again, whole.
    EXPECT_TRUE(c.fnQuery(hba, &nItems));
    EXPECT_EQ(nItems, c.nItems);
  }
}

// A list read that fails after a good one leaves the good one in the cache,
// and the query that failed says so.
TEST_F(HbaFailureTest, FailedRefreshKeepsTheLastGoodList) {
  UseAdapters(json::array({SmallAdapter({{"KAVEL_GetFCPortList", {{"status", 1}, {"skip", 2}, {"count", 1}}}})}));
  TestClock clock;
  CTovFcoeHBA& hba = MakeHBA("eth2");
  size_t nPorts = 0;
  EXPECT_TRUE(Query(&CTovFcoeHBA::GetPorts)(hba, &nPorts));
  EXPECT_EQ(nPorts, 3u);
  clock.Advance(CTovFcoeHBA::kRefreshPeriodMs + 1);
  EXPECT_FALSE(Query(&CTovFcoeHBA::GetPorts)(hba, &nPorts));
  EXPECT_TRUE(Query(&CTovFcoeHBA::GetPorts)(hba, &nPorts)) << "within the period: the last good list";
  EXPECT_EQ(nPorts, 3u);
}

// The port count and the port list are two calls; the list the library
// gives may not match the count read before it, and a library may report
// more entries than it fills.
TEST_F(HbaFailureTest, ChangingOrOverstatedListsAreReadWholeOrNotAtAll) {
  const struct {
    const char* pszCase;
    const char* pszFunction;
    json fault;
    ListQuery fnQuery;
    bool bResult;
    size_t nItems;
    unsigned long long ullCalls;  // of pszFunction
  } cases[] = {
      // Another host adds two virtual ports after the count said 1.
      {"ports grew after the count",
       "KAVEL_GetFCPortList",
       {{"reportedCount", 1}, {"count", 1}},
       Query(&CTovFcoeHBA::GetPorts),
       true,
       3,
       3},
      {"ports keep growing",
       "KAVEL_GetFCPortList",
       {{"moreData", "always"}, {"skip", 1}},
       Query(&CTovFcoeHBA::GetPorts),
       false,
       0,
       1 + tov::model::kMaxVendorListReads},
      // Each read finds one port more than the one before: after the count,
      // the list is read four times at most.
      {"ports grew three times",
       "KAVEL_GetFCPortList",
       {{"moreData", "always"}, {"count", 4}},
       Query(&CTovFcoeHBA::GetPorts),
       true,
       3,
       5},
      {"ports grew four times",
       "KAVEL_GetFCPortList",
       {{"moreData", "always"}, {"count", 5}},
       Query(&CTovFcoeHBA::GetPorts),
       false,
       0,
       5},
      {"targets grew three times",
       "KAVEL_GetTargetList",
       {{"moreData", "always"}, {"count", 3}},
       Query(&CTovFcoeHBA::GetTargets),
       true,
       3,
       4},
      {"targets grew four times",
       "KAVEL_GetTargetList",
       {{"moreData", "always"}, {"count", 4}},
       Query(&CTovFcoeHBA::GetTargets),
       false,
       0,
       4},
      // Status 0 with a count of 5 for 3 ports: the two entries it never
      // filled name no port.
      {"port count overstated",
       "KAVEL_GetFCPortList",
       {{"moreData", "unflagged"}, {"reportedCount", 5}},
       Query(&CTovFcoeHBA::GetPorts),
       true,
       3,
       2},
      // Status 0 with a count beyond the one entry asked for: the list did
      // not fit, whatever the status says.
      {"targets beyond the buffer with success",
       "KAVEL_GetTargetList",
       {{"moreData", "unflagged"}, {"count", 1}},
       Query(&CTovFcoeHBA::GetTargets),
       true,
       3,
       2},
      {"targets overstated",
       "KAVEL_GetTargetList",
       {{"moreData", "unflagged"}, {"reportedCount", 4}},
       Query(&CTovFcoeHBA::GetTargets),
       true,
       3,
       2},
      // The three targets share one read of the adapter's mapping.
      {"mapping overstated",
       "HBA_GetFcpTargetMapping",
       {{"moreData", "unflagged"}, {"reportedCount", 4}},
       Query(&CTovFcoeHBA::GetLUNs),
       true,
       3,
       2},
  };
  TestClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    m_vecHBAs.clear();
    m_spHba.reset();
    json adapter = SmallAdapter({{c.pszFunction, c.fault}});
    if (std::string(c.pszFunction) != "KAVEL_GetFCPortList") {
      adapter["hba"]["vports"] = json::array();  // one port reads the targets
    }
    adapter["hba"]["targets"] = {
        {{"wwpn", "50:06:01:60:3E:A0:11:01"}, {"luns", {{{"size", "1GiB"}}}}},
        {{"wwpn", "50:06:01:60:3E:A0:11:02"}, {"luns", {{{"size", "1GiB"}}}}},
        {{"wwpn", "50:06:01:60:3E:A0:11:03"}, {"luns", {{{"size", "1GiB"}}}}},
    };
    UseAdapters(json::array({adapter}));
    CTovFcoeHBA& hba = MakeHBA("eth2");
    size_t nItems = 99;
    EXPECT_EQ(c.fnQuery(hba, &nItems), c.bResult);
    EXPECT_EQ(nItems, c.nItems);
    EXPECT_EQ(Sim::Calls(c.pszFunction), c.ullCalls);
  }
}

// The library's test hook that forgets every open handle.
void InvalidateHandles() {
  auto& loader = tov::platform::GetDynamicLibrary();
  tov::platform::ModuleHandle h = loader.Load(L"kavelhapi.dll");
  ASSERT_NE(h, nullptr);
  void* pfn = loader.Symbol(h, "KavelSim_InvalidateHandles");
  ASSERT_NE(pfn, nullptr);
  reinterpret_cast<KavelSim_InvalidateHandlesFn>(pfn)();
  loader.Free(h);
}

// Before: once the library had dropped the handle, an empty record and
// failing lists and virtual-port changes until the process ended.
TEST_F(HbaFailureTest, HandleTheLibraryForgotIsReopenedOnce) {
  UseAdapters(json::array({SmallAdapter()}));
  TestClock clock;
  CTovFcoeHBA& hba = MakeHBA("eth2");
  EXPECT_EQ(Narrow(Record(hba).strPortWWN), "20:00:00:1B:21:AA:BB:CC");
  size_t nItems = 0;
  EXPECT_TRUE(Query(&CTovFcoeHBA::GetTargets)(hba, &nItems));
  const HBA_HANDLE hBefore = hba.m_hAdapter;

  const struct {
    const char* pszQuery;
    std::function<bool(CTovFcoeHBA&)> fnQuery;
  } queries[] = {
      {"record", [](CTovFcoeHBA& h) { return Narrow(Record(h).strPortWWN) == "20:00:00:1B:21:AA:BB:CC"; }},
      {"ports",
       [](CTovFcoeHBA& h) {
         size_t n = 0;
         return Query(&CTovFcoeHBA::GetPorts)(h, &n) && n == 3;
       }},
      {"targets",
       [](CTovFcoeHBA& h) {
         size_t n = 0;
         return Query(&CTovFcoeHBA::GetTargets)(h, &n) && n == 1;
       }},
      {"VLANs",
       [](CTovFcoeHBA& h) {
         size_t n = 0;
         return Query(&CTovFcoeHBA::GetVLANs)(h, &n) && n == 1;
       }},
      {"rescan", [](CTovFcoeHBA& h) { return h.RefreshTargets(); }},
      {"new WWPN",
       [](CTovFcoeHBA& h) {
         CTovString strWWPN, strUnused;
         return h.GenerateVPortWWPN(strWWPN, strUnused);
       }},
  };
  for (const auto& q : queries) {
    SCOPED_TRACE(q.pszQuery);
    InvalidateHandles();
    clock.Advance(CTovFcoeHBA::kRefreshPeriodMs + 1);
    TraceFile::Instance().Mark();
    EXPECT_TRUE(q.fnQuery(hba));
    EXPECT_TRUE(TracedPart("CTovFcoeHBA::RecoverHandle the library no longer knows handle"));
    EXPECT_NE(hba.m_hAdapter, 0u);
    EXPECT_EQ(Sim::OpenHandles(), 1u) << "the new handle, and only it";
  }
  EXPECT_NE(hba.m_hAdapter, hBefore);
}

// A reset of the adapter after its lists were read: the library refuses the
// handle in the middle of the SCSI commands of a walk. Before: the query
// succeeded with every target and LUN text and number "Not available".
TEST_F(HbaFailureTest, ResetDuringTheScsiCommandsOfAWalkReopensAndWalksAgain) {
  const struct {
    const char* pszCase;
    const char* pszFunction;  // its call number uSkip resets the adapter
    unsigned int uSkip;
    const char* pszNumbers;  // how the library numbers the new handle
    bool bTargetsFirst;      // else the LUNs are asked for first
  } cases[] = {
      {"target's INQUIRY", "HBA_SendScsiInquiry", 0, "newNumbers", true},
      {"target's serial number", "HBA_SendScsiInquiry", 1, "sameNumbers", true},
      {"LUN's READ CAPACITY", "HBA_ScsiReadCapacityV2", 0, "sameNumbers", false},
      {"LUN's INQUIRY", "HBA_SendScsiInquiry", 2, "newNumbers", false},
      {"LUN's serial number", "HBA_SendScsiInquiry", 3, "sameNumbers", false},
  };
  TestClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    m_vecHBAs.clear();
    m_spHba.reset();
    // The physical port alone: the refused command is the walk's last call.
    json adapter = SmallAdapter({{c.pszFunction, {{"reset", c.pszNumbers}, {"skip", c.uSkip}, {"count", 1}}}});
    adapter["hba"]["vports"] = json::array();
    UseAdapters(json::array({adapter}));
    CTovFcoeHBA& hba = MakeHBA("eth2");
    const HBA_HANDLE hBefore = hba.m_hAdapter;
    std::vector<std::shared_ptr<CTovFcoeTarget>> vecTargets;
    if (c.bTargetsFirst) vecTargets = List(hba, &CTovFcoeHBA::GetTargets);
    const auto vecLUNs = List(hba, &CTovFcoeHBA::GetLUNs);
    if (!c.bTargetsFirst) vecTargets = List(hba, &CTovFcoeHBA::GetTargets);
    ASSERT_EQ(vecTargets.size(), 1u);
    TOV_FCOE_TARGET target;
    ASSERT_TRUE(vecTargets[0]->Get(target));
    EXPECT_NE(Narrow(target.strVendorId), Text(1152));
    EXPECT_NE(Narrow(target.strSerialNumber), Text(1152));
    ASSERT_EQ(vecLUNs.size(), 1u);
    TOV_FCOE_LUN lun;
    ASSERT_TRUE(vecLUNs[0]->Get(lun));
    EXPECT_EQ(Narrow(lun.strCapacity), "1.00 GiB");
    EXPECT_EQ(Narrow(lun.strProductId), "VirtualDisk     ");
    EXPECT_NE(Narrow(lun.strSerialNumber), Text(1152));
    EXPECT_TRUE(TracedPart("CTovFcoeHBA::RecoverHandle the library no longer knows handle"));
    EXPECT_EQ(Sim::OpenHandles(), 1u);
    EXPECT_EQ(hba.m_hAdapter == hBefore, std::string(c.pszNumbers) == "sameNumbers") << "the testbed's numbering";
  }
}

// An adapter that resets at every READ CAPACITY, so that the new handle is
// refused as well: the query fails; no LUN is shown as a unit that could
// not answer.
TEST_F(HbaFailureTest, ScsiCommandsRefusingEveryHandleFailTheQuery) {
  json adapter = SmallAdapter({{"HBA_ScsiReadCapacityV2", {{"reset", "newNumbers"}}}});
  adapter["hba"]["vports"] = json::array();  // READ CAPACITY is the walk's last call
  UseAdapters(json::array({adapter}));
  TestClock clock;
  CTovFcoeHBA& hba = MakeHBA("eth2");
  std::vector<std::shared_ptr<CTovFcoeLUN>> vecLUNs;
  EXPECT_FALSE(hba.GetLUNs(vecLUNs));
  EXPECT_TRUE(vecLUNs.empty());
  EXPECT_EQ(Sim::Calls("HBA_ScsiReadCapacityV2"), 2u) << "the command, and once more after reopening";
  EXPECT_EQ(Sim::Calls("KAVEL_GetFCoEControllerHandle"), 1u);
}

// The adapter's copy of its FCP target mapping is read afresh, within its
// period, after the adapter was opened again and after a virtual port was
// created. Before: with the old handle number the mapping read before the
// reset came back, listing a LUN the library had removed; after creating a
// virtual port the new port's LUN was missing.
TEST_F(HbaFailureTest, MappingIsReadAfreshAfterAReopeningOrAVirtualPortChange) {
  const std::string strNewPort = "20:05:00:1B:21:AA:BB:CC";
  const struct {
    const char* pszCase;
    const char* pszNumbers;  // the rescan resets the adapter; null: a virtual port is created
    size_t nLUNs;            // afterwards
  } cases[] = {
      {"reopened with the old handle number", "sameNumbers", 1},
      {"reopened with a new handle number", "newNumbers", 1},
      {"virtual port created", nullptr, 3},
  };
  TestClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    m_vecHBAs.clear();
    m_spHba.reset();
    json adapter =
        SmallAdapter(c.pszNumbers != nullptr ? json{{"KAVEL_RescanScsiBus", {{"reset", c.pszNumbers}, {"count", 1}}}}
                                             : json::object());
    adapter["hba"]["targets"] = {
        {{"wwpn", "50:06:01:60:3E:A0:11:01"}, {"luns", {{{"lun", 0}}, {{"lun", 1}}}}},
        {{"wwpn", "50:06:01:60:3E:A0:11:05"}, {"port", strNewPort}, {"luns", {{{"lun", 0}}}}},
    };
    UseAdapters(json::array({adapter}));
    CTovFcoeHBA& hba = MakeHBA("eth2");
    EXPECT_EQ(List(hba, &CTovFcoeHBA::GetLUNs).size(), 2u);
    if (c.pszNumbers != nullptr) {
      // The library removes LUN 1; the rescan resets the adapter.
      adapter["hba"]["targets"][0]["luns"] = {{{"lun", 0}}};
      UseAdapters(json::array({adapter}));
      Sim::ChangeTopology();
      EXPECT_TRUE(hba.RefreshTargets());
      EXPECT_TRUE(TracedPart("CTovFcoeHBA::RecoverHandle the library no longer knows handle"));
    } else {
      CTovString strWWPN(hbaapitest::Wide(strNewPort).c_str());
      std::vector<TOV_MESSAGE> vecMessages;
      ASSERT_TRUE(hba.CreateVPort(strWWPN, vecMessages));
    }
    EXPECT_EQ(List(hba, &CTovFcoeHBA::GetLUNs).size(), c.nLUNs);
  }
}

// A refresh keeps the port objects of unchanged entries, with the targets
// they cached. After the adapter was opened again every object is new, since
// a library may give the new handle the number of the old one; after a
// virtual-port change too, so that nothing cached before it is shown.
TEST_F(HbaFailureTest, RefreshKeepsUnchangedPortsButNotAcrossAReopeningOrAVirtualPortChange) {
  UseAdapters(json::array({SmallAdapter()}));
  TestClock clock;
  CTovFcoeHBA& hba = MakeHBA("eth2");
  const auto Ports = [&hba] {
    std::vector<std::shared_ptr<CTovFcoePort>> vec;
    EXPECT_TRUE(hba.GetPorts(vec));
    return vec;
  };
  const auto vecPorts = Ports();
  ASSERT_EQ(vecPorts.size(), 3u);

  const auto ullPortLists = Sim::Calls("KAVEL_GetFCPortList");
  clock.Advance(CTovFcoeHBA::kRefreshPeriodMs + 1);
  EXPECT_EQ(Ports(), vecPorts);
  EXPECT_GT(Sim::Calls("KAVEL_GetFCPortList"), ullPortLists) << "the port list is read again";

  // The first virtual port logs in to another fabric, which renames the
  // virtual ports' fabric: the second one's entry reads the same, but its
  // record names the fabric, so it is built anew.
  json renamed = SmallAdapter();
  renamed["hba"]["vports"][0]["fabric"] = {{"number", 7}};
  UseAdapters(json::array({renamed}));
  Sim::ChangeTopology();
  clock.Advance(CTovFcoeHBA::kRefreshPeriodMs + 1);
  const auto vecRenamed = Ports();
  ASSERT_EQ(vecRenamed.size(), 3u);
  EXPECT_EQ(vecRenamed[0], vecPorts[0]) << "the physical port's fabric kept its name";
  EXPECT_NE(vecRenamed[2], vecPorts[2]);
  TOV_FCOE_PORT before;
  TOV_FCOE_PORT after;
  ASSERT_TRUE(vecPorts[2]->Get(before));
  ASSERT_TRUE(vecRenamed[2]->Get(after));
  EXPECT_NE(Narrow(after.strFabricName), Narrow(before.strFabricName));
  EXPECT_NE(Narrow(after.strFabricName).find('7'), std::string::npos) << Narrow(after.strFabricName);
  UseAdapters(json::array({SmallAdapter()}));
  Sim::ChangeTopology();
  clock.Advance(CTovFcoeHBA::kRefreshPeriodMs + 1);
  ASSERT_EQ(Ports().size(), 3u);

  InvalidateHandles();
  clock.Advance(CTovFcoeHBA::kRefreshPeriodMs + 1);
  size_t nTargets = 0;
  EXPECT_TRUE(Query(&CTovFcoeHBA::GetTargets)(hba, &nTargets));
  EXPECT_EQ(nTargets, 1u);
  const auto vecAfter = Ports();
  ASSERT_EQ(vecAfter.size(), 3u);
  for (size_t i = 0; i < vecAfter.size(); ++i) {
    EXPECT_NE(vecAfter[i], vecPorts[i]) << i;
  }

  CTovString strWWPN;
  strWWPN.LoadCommonResString(1153);  // the word that has the library choose the WWPN
  std::vector<TOV_MESSAGE> vecMessages;
  ASSERT_TRUE(hba.CreateVPort(strWWPN, vecMessages));
  const auto vecWithNew = Ports();
  ASSERT_EQ(vecWithNew.size(), 4u);
  for (const auto& spPort : vecWithNew) {
    EXPECT_EQ(std::find(vecAfter.begin(), vecAfter.end(), spPort), vecAfter.end());
  }
}

// A library that keeps refusing the new handle too: one reopening per
// query, then the failure stands.
TEST_F(HbaFailureTest, HandleRefusedAgainAfterReopeningFailsTheQuery) {
  UseAdapters(json::array({SmallAdapter({{"HBA_GetAdapterPortAttributes", {{"status", 3}}}})}));
  TestClock clock;
  CTovFcoeHBA& hba = MakeHBA("eth2");
  Sim::ResetCounters();
  TOV_FCOE_HBA record;
  EXPECT_FALSE(hba.GetHBA(record));
  EXPECT_EQ(Sim::Calls("HBA_GetAdapterPortAttributes"), 2u);
  EXPECT_EQ(Sim::Calls("KAVEL_GetFCoEControllerHandle"), 1u);
  EXPECT_EQ(Sim::OpenHandles(), 1u);
}

}  // namespace
}  // namespace hbatest
