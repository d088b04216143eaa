// The simulator's adapter lookup and its vendor lists: what the agent's list
// two-pass and its record fills rely on.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>

#include "tests/kavelhapi/SimFixture.h"

namespace {

using ListCall = std::function<HBA_STATUS(HBA_HANDLE, void*)>;

// One list function under test, with the sizes needed to build its buffer without knowing its
// type: nHeader is the offset of the first entry and nEntry the size of one entry, so n entries
// take nHeader + n * nEntry bytes.
struct ListCase {
  const char* pszName;
  ListCall call;
  size_t nHeader;
  size_t nEntry;
  HBA_UINT32 dwExpected;  // entries of adapter kavel-eth2 in the fixture
};

// The lambdas hide the differing list types behind void*, so one loop can run the same checks on
// the vendor lists and the SNIA target mapping. A list added here is also called on kavel-eth9,
// where a count of 0 is expected unless its name is KAVEL_GetFCPortList, and with an unknown
// handle.
std::vector<ListCase> ListCases() {
  return {
      {"KAVEL_GetTargetList",
       [](HBA_HANDLE h, void* p) { return Api().TargetList(h, static_cast<KAVEL_TARGET_LIST*>(p)); },
       offsetof(KAVEL_TARGET_LIST, Entries), sizeof(KAVEL_TARGET_ENTRY), 5},
      {"KAVEL_GetVlanIdList", [](HBA_HANDLE h, void* p) { return Api().VlanList(h, static_cast<KAVEL_VLAN_LIST*>(p)); },
       offsetof(KAVEL_VLAN_LIST, Entries), sizeof(KAVEL_VLAN_ENTRY), 3},
      {"KAVEL_GetFCPortList", [](HBA_HANDLE h, void* p) { return Api().PortList(h, static_cast<KAVEL_PORT_LIST*>(p)); },
       offsetof(KAVEL_PORT_LIST, Entries), sizeof(KAVEL_PORT_ENTRY), 3},
      {"HBA_GetFcpTargetMapping",
       [](HBA_HANDLE h, void* p) {
         return Api().table.GetFcpTargetMappingHandler(h, static_cast<HBA_FCPTARGETMAPPING*>(p));
       },
       offsetof(HBA_FCPTARGETMAPPING, entry), sizeof(HBA_FCPSCSIENTRY), 3},
  };
}

// Untyped counterpart of MakeList. The capacity is copied to offset 0, so this works just for
// lists that begin with their 32-bit count. For n = 0 there is still room for one entry, and the
// zero fill lets a test detect bytes written where none belong.
std::vector<unsigned char> Buffer(const ListCase& c, HBA_UINT32 n) {
  std::vector<unsigned char> buf(c.nHeader + (n ? n : 1) * c.nEntry, 0);
  std::memcpy(buf.data(), &n, sizeof n);
  return buf;
}

// Reads back the count that the call left at the start of the buffer; before the call the same
// field held the capacity.
HBA_UINT32 CountOf(const std::vector<unsigned char>& buf) {
  HBA_UINT32 n;
  std::memcpy(&n, buf.data(), sizeof n);
  return n;
}

}  // namespace

// Follows the two passes of a caller: ask with room for one entry, take the count from the answer,
// ask again with that much room. For the target list, capacity 1 gives MORE_DATA with count 5,
// capacity 5 gives OK with 5, and capacity 9 gives OK with the count lowered to 5.
TEST_F(SimTest, ListsAnswerCapacityOneWithMoreDataAndTheFullCount) {
  const HBA_HANDLE h = Open();
  for (const ListCase& c : ListCases()) {
    SCOPED_TRACE(c.pszName);
    // One entry is too little for each of these lists, as the adapter has at least three entries
    // in each. An adapter with a single entry would answer OK here.
    auto small = Buffer(c, 1);
    EXPECT_EQ(c.call(h, small.data()), HBA_STATUS_ERROR_MORE_DATA);
    EXPECT_EQ(CountOf(small), c.dwExpected);
    auto exact = Buffer(c, c.dwExpected);
    EXPECT_EQ(c.call(h, exact.data()), HBA_STATUS_OK);
    EXPECT_EQ(CountOf(exact), c.dwExpected);
    // With four spare entries the count must be rewritten to the real number, and the bytes of the
    // spare entries must keep their zero fill.
    auto larger = Buffer(c, c.dwExpected + 4);
    EXPECT_EQ(c.call(h, larger.data()), HBA_STATUS_OK);
    EXPECT_EQ(CountOf(larger), c.dwExpected);
    // Nothing is written past the entries the adapter has.
    EXPECT_TRUE(std::all_of(larger.begin() + static_cast<long>(c.nHeader + c.dwExpected * c.nEntry), larger.end(),
                            [](unsigned char b) { return b == 0; }));
  }
}

// An empty list is a success, not an error. Capacity 1 is enough for each list here, including the
// port list with its single physical port, so MORE_DATA must not appear.
TEST_F(SimTest, ListsOfAnEmptyAdapterSucceedWithCountZero) {
  const HBA_HANDLE h = Open("kavel-eth9");
  for (const ListCase& c : ListCases()) {
    SCOPED_TRACE(c.pszName);
    auto buf = Buffer(c, 1);
    const HBA_STATUS status = c.call(h, buf.data());
    // The adapter still has its physical port.
    const HBA_UINT32 dwExpected = std::string(c.pszName) == "KAVEL_GetFCPortList" ? 1 : 0;
    EXPECT_EQ(status, HBA_STATUS_OK);
    EXPECT_EQ(CountOf(buf), dwExpected);
  }
}

// No adapter is opened in this test, so 0x7777 cannot be a handle it was given. The capacity is
// valid, which leaves the handle as the reason for the error.
TEST_F(SimTest, UnknownHandleIsRejected) {
  for (const ListCase& c : ListCases()) {
    auto buf = Buffer(c, 1);
    EXPECT_EQ(c.call(0x7777, buf.data()), HBA_STATUS_ERROR_INVALID_HANDLE) << c.pszName;
  }
}

// Ports are read first because the target checks compare against them: a target names its local
// port by the port entry's wwn2 and repeats that port's type. The pointer p stays usable because
// the ports buffer lives until the end of the test.
TEST_F(SimTest, PortAndTargetEntriesTieTargetsToTheirPorts) {
  const HBA_HANDLE h = Open();
  auto ports = MakeList<KAVEL_PORT_LIST, KAVEL_PORT_ENTRY>(3);
  auto* pPorts = reinterpret_cast<KAVEL_PORT_LIST*>(ports.data());
  ASSERT_EQ(Api().PortList(h, pPorts), HBA_STATUS_OK);
  const KAVEL_PORT_ENTRY* p = pPorts->Entries;
  // The value in wwn2 is the one that wwnLocalPort of a target must match further down; wwn1 holds
  // a different name, so exchanging the two would break that link.
  EXPECT_EQ(WwnText(p[0].wwn2), "20:00:00:1B:21:00:00:01");
  EXPECT_EQ(WwnText(p[0].wwn1), "10:00:00:1B:21:00:00:01");
  EXPECT_EQ(p[0].bPortType, KAVEL_PORT_TYPE_PHYSICAL);
  EXPECT_EQ(p[0].dwValueA, 65793u);
  EXPECT_EQ(p[1].bPortType, KAVEL_PORT_TYPE_VIRTUAL);
  EXPECT_EQ(p[1].dwValueB, 1u);
  EXPECT_EQ(p[2].bPortType, 3);
  EXPECT_EQ(p[2].dwValueB, 5u);
  EXPECT_EQ(p[2].dwFabricValue, 1u);  // virtual ports sit on the physical port's fabric

  auto targets = MakeList<KAVEL_TARGET_LIST, KAVEL_TARGET_ENTRY>(5);
  auto* pTargets = reinterpret_cast<KAVEL_TARGET_LIST*>(targets.data());
  // The buffer has room for exactly the five targets of this adapter. A target added to the
  // fixture would turn this into MORE_DATA and stop the test here.
  ASSERT_EQ(Api().TargetList(h, pTargets), HBA_STATUS_OK);
  const KAVEL_TARGET_ENTRY* t = pTargets->Entries;
  EXPECT_EQ(WwnText(t[0].wwnTargetPort), "50:00:00:00:00:00:00:01");
  EXPECT_EQ(WwnText(t[0].wwnLocalPort), WwnText(p[0].wwn2));
  EXPECT_EQ(t[0].bPortType, p[0].bPortType);
  EXPECT_EQ(t[0].wValue, 1);
  EXPECT_EQ(t[3].wValue, 0);
  // The last target belongs to the third port, so its dwValue must equal that port's dwValueB,
  // which was checked to be 5 above.
  EXPECT_EQ(WwnText(t[4].wwnLocalPort), WwnText(p[2].wwn2));
  EXPECT_EQ(t[4].bPortType, 3);
  EXPECT_EQ(t[4].dwValue, p[2].dwValueB);
}

// A VLAN entry is one 32-bit word with the ID in the low half and the state in the high half.
// 0x00010064 is ID 0x64 = 100 with state 1, and 0x000200C8 is ID 200 with state 2. The third entry
// is taken apart with the header's macros, so their split is checked against the same layout.
TEST_F(SimTest, VlanEntriesCarryIdLowAndStateHigh) {
  const HBA_HANDLE h = Open();
  auto vlans = MakeList<KAVEL_VLAN_LIST, KAVEL_VLAN_ENTRY>(3);
  auto* pList = reinterpret_cast<KAVEL_VLAN_LIST*>(vlans.data());
  ASSERT_EQ(Api().VlanList(h, pList), HBA_STATUS_OK);
  const KAVEL_VLAN_ENTRY* e = pList->Entries;
  EXPECT_EQ(e[0], 0x00010064u);
  EXPECT_EQ(e[1], 0x000200C8u);
  EXPECT_EQ(KAVEL_VLAN_ENTRY_ID(e[2]), 300);
  EXPECT_EQ(KAVEL_VLAN_ENTRY_STATE(e[2]), KAVEL_VLAN_STATE_ACTIVE);
}

// A path is accepted with the interface name or with the GUID, in upper or lower case, but not
// without its device prefix. An interface that exists without an FCoE controller gets the same
// status as a path that cannot be resolved.
TEST_F(SimTest, ControllerInfoMapsDevicePathsToAdapterNames) {
  struct Case {
    const wchar_t* pszPath;
    HBA_STATUS status;
    const char* pszName;
  } const kCases[] = {
      {L"\\DEVICE\\eth2", HBA_STATUS_OK, "kavel-eth2"},
      {L"\\device\\ETH2", HBA_STATUS_OK, "kavel-eth2"},
      {L"\\DEVICE\\{11111111-2222-3333-4444-555555555555}", HBA_STATUS_OK, "kavel-eth2"},
      {L"\\DEVICE\\eth9", HBA_STATUS_OK, "kavel-eth9"},
      {L"\\DEVICE\\eth0", HBA_STATUS_ERROR_UNAVAILABLE, ""},  // no FCoE controller
      {L"eth2", HBA_STATUS_ERROR_UNAVAILABLE, ""},
  };
  for (const Case& c : kCases) {
    HBA_UINT32 dwId = 0;
    // Zeroed for each case, so that a failing call, which is expected to leave an empty name, is
    // not compared with the name of the case before.
    char szName[KAVEL_ADAPTER_NAME_BYTES] = {};
    EXPECT_EQ(Api().ControllerInfo(c.pszPath, &dwId, szName), c.status) << c.pszName;
    EXPECT_STREQ(szName, c.pszName);
    // The name, the other spelling and the GUID must all lead to the same controller ID; the ID of
    // kavel-eth9 is not checked.
    if (c.status == HBA_STATUS_OK && std::string(c.pszName) == "kavel-eth2") {
      EXPECT_EQ(dwId, 7u);
    }
  }
}

// A name of 300 characters does not fit the name buffer. The library then fills the buffer to its
// last byte and adds no terminator, so the caller has to terminate the name itself before using it
// as a string.
TEST_F(SimTest, NameOfFullBufferLengthComesWithoutTerminatorAndStillOpens) {
  nlohmann::json j = BaseTopology();
  const std::string strLong(300, 'n');
  j["adapters"][1]["hba"]["name"] = strLong;
  UseTopology(j);
  // One byte longer than the library may fill. The 0x55 pattern makes a character or a terminator
  // written to that extra byte visible.
  char szName[KAVEL_ADAPTER_NAME_BYTES + 1];
  std::memset(szName, 0x55, sizeof szName);
  HBA_UINT32 dwId = 0;
  ASSERT_EQ(Api().ControllerInfo(L"\\DEVICE\\eth9", &dwId, szName), HBA_STATUS_OK);
  EXPECT_EQ(std::string(szName, KAVEL_ADAPTER_NAME_BYTES), strLong.substr(0, KAVEL_ADAPTER_NAME_BYTES));
  EXPECT_EQ(szName[KAVEL_ADAPTER_NAME_BYTES], 0x55);  // nothing beyond the buffer
  // The caller terminates at byte 259 and opens with what is left.
  szName[KAVEL_ADAPTER_NAME_BYTES - 1] = '\0';
  // The name is now shorter than both the topology's 300 characters and the full buffer, so the
  // lookup must accept a cut name and not just an exact match.
  EXPECT_NE(Api().ControllerHandle(szName), 0u);
}

// Opening the same adapter twice gives two different handles, and closing one leaves the other
// counted as open.
TEST_F(SimTest, HandlesAreCountedUntilClosed) {
  const HBA_HANDLE h1 = Open();
  const HBA_HANDLE h2 = Open();
  EXPECT_NE(h1, h2);
  EXPECT_EQ(Api().OpenHandles(), 2u);
  Api().table.CloseAdapterHandler(h1);
  EXPECT_EQ(Api().OpenHandles(), 1u);
  EXPECT_EQ(Api().ControllerHandle("no-such-adapter"), 0u);
  // Calls are counted whether they succeed or not: two opens and the failed lookup make 3, while
  // the failed lookup adds no open handle.
  EXPECT_EQ(Api().CallCount("KAVEL_GetFCoEControllerHandle"), 3u);
  EXPECT_EQ(Api().CallCount("HBA_CloseAdapter"), 1u);
}

TEST_F(SimTest, PropertiesCarryDeviceTextBootFlagsAndCounters) {
  const HBA_HANDLE h = Open();
  KAVEL_FC_NIC_PROPERTIES props{};
  ASSERT_EQ(Api().Properties(h, &props), HBA_STATUS_OK);
  EXPECT_STREQ(props.szDeviceText, L"\\DEVICE\\{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(props.dwBootFlags, KAVEL_BOOT_FLAG_PAGE_FILE);
  EXPECT_EQ(props.ullFcoeRxDropped, 440u);
  EXPECT_EQ(props.ullFipKeepAliveTx, 448u);
  HBA_PORTSTATISTICS stats{};
  ASSERT_EQ(Api().table.GetPortStatisticsHandler(h, 0, &stats), HBA_STATUS_OK);
  EXPECT_EQ(stats.TxFrames, 11);
  EXPECT_EQ(stats.RxFrames, 22);
  // Index 0 is the adapter's port for the statistics call; the next index must be refused instead
  // of answering with the same counters.
  EXPECT_EQ(Api().table.GetPortStatisticsHandler(h, 1, &stats), HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

// ---- fault injection ----

TEST_F(SimTest, ForcedStatusHonoursSkipAndCount) {
  // The window counts calls: skip 1 lets the first through, count 2 makes the second and third
  // return 1, and the fourth succeeds again, which gives 0, 1, 1, 0.
  UseAdapterFault("KAVEL_RescanScsiBus", {{"status", 1}, {"skip", 1}, {"count", 2}});
  const HBA_HANDLE h = Open();
  std::vector<HBA_STATUS> seen;
  for (int i = 0; i < 4; ++i) seen.push_back(Api().Rescan(h, KAVEL_RESCAN_ALL_BUSES));
  EXPECT_EQ(seen, (std::vector<HBA_STATUS>{0, 1, 1, 0}));
  Api().ResetCounters();  // restarts the fault's window
  EXPECT_EQ(Api().Rescan(h, KAVEL_RESCAN_ALL_BUSES), HBA_STATUS_OK);
  EXPECT_EQ(Api().Rescan(h, KAVEL_RESCAN_ALL_BUSES), HBA_STATUS_ERROR);
}

// Each case changes the answer of an adapter that really has five targets. dwCapacity is the count
// passed in and dwCount the count found afterwards. With "always", capacity 5 would be enough, yet
// the answer asks for 6, so a caller that grows its buffer once still fails. A reportedCount of 9
// exceeds capacity 5 and gives MORE_DATA, while 2 fits and gives OK.
TEST_F(SimTest, MoreDataFaultsDistortTheListAnswer) {
  struct Case {
    nlohmann::json fault;
    HBA_UINT32 dwCapacity;
    HBA_STATUS status;
    HBA_UINT32 dwCount;
  } const kCases[] = {
      {{{"moreData", "always"}}, 1, HBA_STATUS_ERROR_MORE_DATA, 5},
      {{{"moreData", "always"}}, 5, HBA_STATUS_ERROR_MORE_DATA, 6},  // the second pass fails too
      {{{"moreData", "zeroCount"}}, 1, HBA_STATUS_ERROR_MORE_DATA, 0},
      {{{"reportedCount", 9}}, 5, HBA_STATUS_ERROR_MORE_DATA, 9},
      {{{"reportedCount", 2}}, 5, HBA_STATUS_OK, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fault.dump());
    // Starts again from the base topology and reloads, so the faults of earlier cases do not add
    // up. The handle is opened after this for the same reason: it belongs to the newly loaded
    // state.
    UseAdapterFault("KAVEL_GetTargetList", c.fault);
    auto buf = MakeList<KAVEL_TARGET_LIST, KAVEL_TARGET_ENTRY>(c.dwCapacity);
    auto* pList = reinterpret_cast<KAVEL_TARGET_LIST*>(buf.data());
    EXPECT_EQ(Api().TargetList(Open(), pList), c.status);
    EXPECT_EQ(pList->dwNumberOfEntries, c.dwCount);
  }
}

// A reset forgets every handle, the resetting call's own included; the
// numbering of the handles opened afterwards is the fault's.
TEST_F(SimTest, ResetFaultForgetsEveryHandleAndNumbersTheNextOnes) {
  for (const char* pszNumbers : {"newNumbers", "sameNumbers"}) {
    SCOPED_TRACE(pszNumbers);
    UseAdapterFault("KAVEL_RescanScsiBus", {{"reset", pszNumbers}, {"skip", 1}, {"count", 1}});
    const HBA_HANDLE h1 = Open();
    const HBA_HANDLE h2 = Open("kavel-eth9");
    EXPECT_EQ(Api().Rescan(h1, KAVEL_RESCAN_ALL_BUSES), HBA_STATUS_OK);
    EXPECT_EQ(Api().Rescan(h1, KAVEL_RESCAN_ALL_BUSES), HBA_STATUS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(Api().OpenHandles(), 0u);
    EXPECT_EQ(Api().Rescan(h2, KAVEL_RESCAN_ALL_BUSES), HBA_STATUS_ERROR_INVALID_HANDLE);
    const HBA_HANDLE hNew = Open();
    EXPECT_EQ(hNew == std::min(h1, h2), std::string(pszNumbers) == "sameNumbers");
    EXPECT_EQ(Api().Rescan(hNew, KAVEL_RESCAN_ALL_BUSES), HBA_STATUS_OK);
  }
}

// This function returns a handle and no status, so a forced status can show up just as handle 0.
TEST_F(SimTest, ControllerHandleFaultGivesHandleZero) {
  UseAdapterFault("KAVEL_GetFCoEControllerHandle", {{"status", 1}});
  EXPECT_EQ(Api().ControllerHandle("kavel-eth2"), 0u);
  EXPECT_NE(Api().ControllerHandle("kavel-eth9"), 0u);  // other adapters keep working
}

TEST_F(SimTest, TopLevelFaultAppliesToLibraryFunctions) {
  nlohmann::json j = BaseTopology();
  // The initialise call names no adapter, so its fault is placed in the topology's own fault table
  // and not in that of an adapter.
  j["faults"]["KAVEL_InitializeLibrary"] = {{"status", 3}};
  UseTopology(j);
  EXPECT_EQ(Api().Initialize(), 3u);
  // The same loaded library must drop the fault once a topology without it is read.
  UseTopology(BaseTopology());
  EXPECT_EQ(Api().Initialize(), HBA_STATUS_OK);
}

TEST_F(SimTest, LatencyDelaysTheCall) {
  UseAdapterFault("HBA_GetAdapterAttributes", {{"latencyMs", 60}});
  const HBA_HANDLE h = Open();
  HBA_ADAPTERATTRIBUTES attributes{};
  // The clock starts after the handle is open, so just the delayed call is measured. There is no
  // upper limit, because a busy machine may lengthen the call but cannot shorten the delay.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Api().table.GetAdapterAttributesHandler(h, &attributes), HBA_STATUS_OK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST_F(SimTest, BrokenTopologyFailsInitialisation) {
  // The text is well-formed JSON, so the failure comes from the WWPN, whose "G" is no hex digit.
  // The temporary stream closes the file at the end of this statement, before Reload reads it.
  std::ofstream(m_topology)
      << "{ \"adapters\": [ { \"name\": \"eth2\", \"hba\": { \"port\": { \"wwpn\": \"G1\" } } } ] }";
  EXPECT_EQ(Api().Reload(), 1u);
  EXPECT_EQ(Api().Initialize(), HBA_STATUS_ERROR);
  // After the failed load the adapter of the earlier topology must not be found any more.
  EXPECT_EQ(Api().ControllerHandle("kavel-eth2"), 0u);
}
