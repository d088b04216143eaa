// Fabrics and ports built from the simulated adapter's port list, and the
// targets each port picks out of the adapter's target list.
#include <cstring>

#include "tests/model_fabric/FabricFixture.h"

namespace fabrictest {
namespace {

// A physical port logged in to fabric 3, one adapter-defined virtual port on
// fabric 4 and two created virtual ports that share one WWPN and differ only
// in their index. Each port sees one target; the third target names the
// shared WWPN, so only the port with the index the library reports for it
// may take it.
const char* const kTopology = R"({"adapters": [{"name": "eth2", "hba": {"name": "kavel-eth2",
  "port": {"wwpn": "20:00:00:1B:21:AA:BB:CC", "wwnn": "10:00:00:1B:21:AA:BB:CC",
           "fabric": {"name": "10:00:00:05:1E:00:00:01", "switchPort": "20:0A:00:05:1E:00:00:01",
                      "fcf": "20:0B:00:05:1E:00:00:01", "value": 7, "number": 3, "flag": 1}},
  "vports": [
    {"wwpn": "20:01:00:1B:21:AA:BB:CC", "type": 2, "index": 1, "fabric": {"number": 4}},
    {"wwpn": "20:02:00:1B:21:AA:BB:CC", "type": 3, "index": 5},
    {"wwpn": "20:02:00:1B:21:AA:BB:CC", "type": 3, "index": 6}],
  "targets": [
    {"wwpn": "50:00:00:00:00:00:00:01", "wwnn": "58:00:00:00:00:00:00:01",
     "luns": [{"lun": 0, "size": "64MiB", "serial": "SN-A"}, {"lun": 1, "size": "8GiB"}]},
    {"wwpn": "50:00:00:00:00:00:00:02", "port": "20:01:00:1B:21:AA:BB:CC", "luns": [{"lun": 0}]},
    {"wwpn": "50:00:00:00:00:00:00:03", "port": "20:02:00:1B:21:AA:BB:CC", "luns": [{"lun": 0}]}]}}]})";

// One port list feeds both fabrics: kind 0 takes the physical entry, kind 1 the three virtual
// ones. The digit in the name is the fabric number, not the fabric value, so number 3 with value 7
// reads "Fabric 3".
TEST_F(FabricTest, EachKindTakesItsPortsAndItsNameFromTheFirstNamingEntry) {
  Build(kTopology);
  TOV_FCOE_FABRIC physical;
  ASSERT_TRUE(Fabric(0).Get(physical));
  EXPECT_EQ(Narrow(physical.strName), "Fabric 3");
  EXPECT_EQ(Narrow(physical.strKind), Text(1154));
  EXPECT_EQ(physical.dwKind, 0u);
  // The three WWNs are the topology's fabric name, switchPort and fcf, in that order.
  EXPECT_EQ(Narrow(physical.strFabricWWN1), "10:00:00:05:1E:00:00:01");
  EXPECT_EQ(Narrow(physical.strFabricWWN2), "20:0A:00:05:1E:00:00:01");
  EXPECT_EQ(Narrow(physical.strFabricWWN3), "20:0B:00:05:1E:00:00:01");
  EXPECT_EQ(physical.dwFabricValue, 7u);
  EXPECT_EQ(physical.dwFabricNumber, 3u);
  EXPECT_EQ(physical.dwFabricFlag, 1u);
  EXPECT_EQ(Narrow(physical.strAdapterName), "eth2");
  EXPECT_EQ(Narrow(physical.strAdapterInfo), "Kavel adapter info");

  TOV_FCOE_FABRIC npiv;
  ASSERT_TRUE(Fabric(1).Get(npiv));
  EXPECT_EQ(Narrow(npiv.strName), "NPIV Fabric 4");
  EXPECT_EQ(Narrow(npiv.strKind), Text(1155));
  EXPECT_EQ(npiv.dwKind, 1u);

  // One port object per entry of the kind, in list order, with the type text
  // of its type and the name of its fabric.
  struct Expected {
    DWORD dwKind;
    const char* pszWWN2;
    DWORD dwType;
    // The index from the topology (1, 5, 6), the one field that tells the two ports with the same
    // WWPN apart.
    DWORD dwValueB;
    unsigned int uTypeText;
    const char* pszFabric;
  };
  const Expected aExpected[] = {{0, "20:00:00:1B:21:AA:BB:CC", 0, 0, 1156, "Fabric 3"},
                                {1, "20:01:00:1B:21:AA:BB:CC", 2, 1, 1157, "NPIV Fabric 4"},
                                {1, "20:02:00:1B:21:AA:BB:CC", 3, 5, 1157, "NPIV Fabric 4"},
                                {1, "20:02:00:1B:21:AA:BB:CC", 3, 6, 1157, "NPIV Fabric 4"}};
  std::vector<std::shared_ptr<CTovFcoePort>> vecPorts = Ports(0);
  // GetPorts appends, so the physical port stays at index 0 and the three virtual ports follow in
  // the order of aExpected.
  ASSERT_TRUE(Fabric(1).GetPorts(vecPorts));
  ASSERT_EQ(vecPorts.size(), std::size(aExpected));
  for (size_t i = 0; i < vecPorts.size(); ++i) {
    SCOPED_TRACE(i);
    const TOV_FCOE_PORT port = Record(*vecPorts[i]);
    EXPECT_EQ(Narrow(port.strWWN2), aExpected[i].pszWWN2);
    EXPECT_EQ(port.dwPortType, aExpected[i].dwType);
    EXPECT_EQ(port.dwValueB, aExpected[i].dwValueB);
    EXPECT_EQ(Narrow(port.strPortType), Text(aExpected[i].uTypeText));
    EXPECT_EQ(Narrow(port.strFabricName), aExpected[i].pszFabric);
    // The virtual entries give no fabric name in the topology, yet their ports report the same
    // fabric WWN as the physical port.
    EXPECT_EQ(Narrow(port.strFabricWWN), "10:00:00:05:1E:00:00:01");
  }
  EXPECT_EQ(Narrow(Record(*vecPorts[0]).strWWN1), "10:00:00:1B:21:AA:BB:CC");
  // Built from the list alone: no further library call.
  EXPECT_EQ(Sim::Calls("KAVEL_GetFCPortList"), 0u);
}

// The name and the other fabric fields are settled separately. The name needs an entry that can
// name a fabric and stays empty without one, while WWN, value, number and flag end up as the last
// entry of the kind gave them, here 9, 2 and 4 from the type 1 port.
TEST_F(FabricTest, PhysicalFabricWithoutLoginStaysUnnamedAndKeepsTheLastEntry) {
  // The physical port has not logged in (fabric value 0); a second entry of
  // kind 0 with type 1 never names a fabric either.
  Build(R"({"adapters": [{"name": "eth2", "hba": {"name": "kavel-eth2",
    "port": {"wwpn": "20:00:00:1B:21:AA:BB:CC", "fabric": {"name": "10:00:00:05:1E:00:00:01", "value": 0, "number": 1}},
    "vports": [{"wwpn": "20:05:00:1B:21:AA:BB:CC", "type": 1,
                "fabric": {"name": "10:00:00:05:1E:00:00:09", "value": 9, "number": 2, "flag": 4}}]}}]})");
  TOV_FCOE_FABRIC record;
  ASSERT_TRUE(Fabric(0).Get(record));
  EXPECT_EQ(Narrow(record.strName), "");
  EXPECT_EQ(Narrow(record.strFabricWWN1), "10:00:00:05:1E:00:00:09");
  EXPECT_EQ(record.dwFabricValue, 9u);
  EXPECT_EQ(record.dwFabricNumber, 2u);
  EXPECT_EQ(record.dwFabricFlag, 4u);

  const auto vecPorts = Ports(0);
  // Type 1 belongs to kind 0 together with the physical port, although its type text is the one
  // that types 2 and 3 show.
  ASSERT_EQ(vecPorts.size(), 2u);
  EXPECT_EQ(Narrow(Record(*vecPorts[0]).strPortType), Text(1156));
  EXPECT_EQ(Narrow(Record(*vecPorts[1]).strPortType), Text(1157));
  // A kind without entries is no error: GetPorts and Get still succeed, with no ports and an empty
  // name.
  EXPECT_TRUE(Ports(1).empty());
  TOV_FCOE_FABRIC npiv;
  ASSERT_TRUE(Fabric(1).Get(npiv));
  EXPECT_EQ(Narrow(npiv.strName), "");
}

TEST_F(FabricTest, PortsKeepOnlyTheTargetsOfTheirWWNTypeAndIndex) {
  Build(kTopology);
  std::vector<std::shared_ptr<CTovFcoePort>> vecPorts = Ports(0);
  ASSERT_TRUE(Fabric(1).GetPorts(vecPorts));
  ASSERT_EQ(vecPorts.size(), 4u);
  // One row per port, in list order. Index 5 takes the target behind the shared WWPN; index 6 gets
  // an empty list, and its GetTargets still succeeds.
  const std::vector<std::vector<std::string>> expected = {
      {"50:00:00:00:00:00:00:01"}, {"50:00:00:00:00:00:00:02"}, {"50:00:00:00:00:00:00:03"}, {}};
  for (size_t i = 0; i < vecPorts.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::shared_ptr<CTovFcoeTarget>> vecTargets;
    ASSERT_TRUE(vecPorts[i]->GetTargets(vecTargets));
    EXPECT_EQ(TargetWWNs(vecTargets), expected[i]);
  }

  std::vector<std::shared_ptr<CTovFcoeTarget>> vecTargets;
  ASSERT_TRUE(Fabric(0).GetTargets(vecTargets));
  ASSERT_EQ(vecTargets.size(), 1u);
  const TOV_FCOE_TARGET target = Record(*vecTargets[0]);
  EXPECT_EQ(Narrow(target.strNodeWWN), "58:00:00:00:00:00:00:01");
  EXPECT_EQ(Narrow(target.strLocalPortWWN), "20:00:00:1B:21:AA:BB:CC");
  EXPECT_EQ(Narrow(target.strFabricName), "Fabric 3");
  EXPECT_EQ(target.dwPortType, 0u);
  EXPECT_EQ(target.dwLUNCount, 2u);
  // Vendor and product keep the blanks that pad them to the fixed INQUIRY widths of 8 and 16
  // characters. The serial number is that of LUN 0; LUN 1 has none in the topology.
  EXPECT_EQ(Narrow(target.strVendorId), "KAVEL   ");
  EXPECT_EQ(Narrow(target.strProductId), "VirtualDisk     ");
  EXPECT_EQ(Narrow(target.strSerialNumber), "SN-A");
  // The binary WWN has its bytes in the order of the text, most significant first.
  const BYTE abLocal[8] = {0x20, 0x00, 0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(std::memcmp(target.abLocalPortWWN, abLocal, 8), 0);
}

TEST_F(FabricTest, TargetsAreReadFromTheLibraryAtMostOncePerPeriod) {
  Build(kTopology);
  const auto spPort = Ports(0).at(0);
  std::vector<std::shared_ptr<CTovFcoeTarget>> vecTargets;
  ASSERT_TRUE(spPort->GetTargets(vecTargets));
  // Three targets: a one-entry call and a call sized for three.
  EXPECT_EQ(Sim::Calls("KAVEL_GetTargetList"), 2u);
  // Exactly 10 ms after the read is still inside the period; the further 1 ms below makes 11 and
  // forces a new read. The two steps pin the limit from both sides.
  m_clock.Advance(10);
  ASSERT_TRUE(spPort->GetTargets(vecTargets));
  EXPECT_EQ(Sim::Calls("KAVEL_GetTargetList"), 2u);
  // The vector was not cleared and GetTargets appends, so the port's single target is now in it
  // twice, once from each call.
  EXPECT_EQ(vecTargets.size(), 2u);
  EXPECT_EQ(vecTargets[0], vecTargets[1]) << "the cached objects are handed out again";
  m_clock.Advance(1);
  ASSERT_TRUE(spPort->GetTargets(vecTargets));
  EXPECT_EQ(Sim::Calls("KAVEL_GetTargetList"), 4u);
}

TEST_F(FabricTest, PortsOfAFabricShareOneReadOfTheTargetListPerPeriod) {
  Build(kTopology);
  // Three virtual ports, each picking its targets out of the same list.
  std::vector<std::shared_ptr<CTovFcoeTarget>> vecTargets;
  // Separate reads would cost two calls per port, six in all. The two targets come from the ports
  // with index 1 and 5.
  ASSERT_TRUE(Fabric(1).GetTargets(vecTargets));
  EXPECT_EQ(vecTargets.size(), 2u);
  EXPECT_EQ(Sim::Calls("KAVEL_GetTargetList"), 2u) << "one read in two passes for all three ports";
  m_clock.Advance(11);
  // Without this the second call would append to the first result and the size would be 4.
  vecTargets.clear();
  ASSERT_TRUE(Fabric(1).GetTargets(vecTargets));
  EXPECT_EQ(vecTargets.size(), 2u);
  EXPECT_EQ(Sim::Calls("KAVEL_GetTargetList"), 4u) << "read again once the period has passed";
}

// Topology with nCount targets on the physical port. The WWPN ends in "0" plus the decimal number,
// so nCount must stay below 10 to keep two digits in the last byte; 0 gives an empty target array.
std::string Targets(int nCount) {
  std::string strTargets;
  for (int i = 1; i <= nCount; ++i) {
    strTargets += std::string(i > 1 ? "," : "") + R"({"wwpn": "50:00:00:00:00:00:00:0)" + std::to_string(i) +
                  R"(", "luns": [{"lun": 0}]})";
  }
  return R"({"adapters": [{"name": "eth2", "hba": {"name": "kavel-eth2", "targets": [)" + strTargets + "]}}]}";
}

TEST_F(FabricTest, TargetListIsReadInTwoPassesSizedToTheReportedCount) {
  struct Case {
    int nTargets;
    unsigned long long ullCalls;
    std::vector<std::string> vecLines;
  };
  // The first call has room for one entry, so 0 or 1 targets are done after it. With 5 it fails
  // but reports the count, and the second call is sized to that.
  const Case aCases[] = {
      {0, 1, {"GetTargetList() succeeded, dwNoOfTargets = 0", "Looks like there are no targets found on this HBA"}},
      {1, 1, {"GetTargetList() succeeded, dwNoOfTargets = 1", "Looks like there is only 1 target"}},
      {5,
       2,
       {"GetTargetList() failed Inout No of targets = 1, dwNoOfTargets = 5",
        "GetTargetList() succeeded, dwNoOfTargets = 5"}}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.nTargets);
    // The fabrics hold a pointer to the binding and must go before it. Build also appends to
    // m_vecFabrics, so without the clear Fabric(0) would still be the previous case's.
    m_vecFabrics.clear();
    m_spHba.reset();
    Build(Targets(c.nTargets));
    std::vector<std::shared_ptr<CTovFcoeTarget>> vecTargets;
    ASSERT_TRUE(Fabric(0).GetTargets(vecTargets));
    EXPECT_EQ(vecTargets.size(), static_cast<size_t>(c.nTargets));
    EXPECT_EQ(Sim::Calls("KAVEL_GetTargetList"), c.ullCalls);
    for (const std::string& strLine : c.vecLines) EXPECT_TRUE(Traced(strLine)) << strLine;
  }
}

// A failed read must not look like an adapter without targets. With the growing list, the first
// call has room for 1 and learns of 2, the second has room for 2 and learns of 3, and the read is
// then given up instead of tried a third time.
TEST_F(FabricTest, AFailingTargetListFailsThePortAndTheFabric) {
  struct Case {
    const char* pszFault;
    const char* pszLine;
  };
  const Case aCases[] = {
      {R"({"status": 2})", "CHBAAPIInt::GetTargetList failed with error - 2"},
      // The list keeps growing: the second call, sized to the count, fails too.
      {R"({"moreData": "always"})", "GetTargetList() failed Inout No of targets = 2, dwNoOfTargets = 3"}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszFault);
    m_vecFabrics.clear();
    m_spHba.reset();
    // The fault is keyed by the library function it applies to, so the port list still reads
    // normally and Build succeeds.
    Build(hbaapitest::Topology(std::string(R"({"KAVEL_GetTargetList": )") + c.pszFault + "}"));
    std::vector<std::shared_ptr<CTovFcoeTarget>> vecTargets;
    EXPECT_FALSE(Ports(0).at(0)->GetTargets(vecTargets));
    EXPECT_FALSE(Fabric(0).GetTargets(vecTargets));
    // Neither failing call may leave a partial list behind.
    EXPECT_TRUE(vecTargets.empty());
    EXPECT_TRUE(Traced(c.pszLine)) << c.pszLine;
  }
}

}  // namespace
}  // namespace fabrictest
