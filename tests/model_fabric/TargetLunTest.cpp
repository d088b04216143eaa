// LUN lists from the FCP target mapping and each LUN's record, from the
// simulated vendor library.
#include "tests/model_fabric/FabricFixture.h"

namespace fabrictest {
namespace {

// One target with three LUNs on the physical port: 64 MiB, 8 GiB, and 2^33
// blocks of 512 bytes (4 TiB), too large for READ CAPACITY(10).
std::string OneTarget(const std::string& strFaults = "{}") {
  // The text is cut after "faults" so that strFaults, itself a JSON object, becomes the last
  // member of "hba"; the tail then closes the hba, the adapter, the array and the document. The
  // default "{}" injects no fault. Only LUN 0 names a serial, so the other two show the ones the
  // simulator makes up.
  return R"({"adapters": [{"name": "eth2", "hba": {"name": "kavel-eth2",
    "port": {"wwpn": "20:00:00:1B:21:AA:BB:CC"},
    "targets": [{"wwpn": "50:06:01:60:3E:A0:11:01", "product": "Array",
                 "luns": [{"lun": 0, "size": "64MiB", "serial": "SN-0"},
                          {"lun": 1, "size": "8GiB", "blockSize": 4096, "osDevice": "/dev/sdb"},
                          {"lun": 300, "blocks": 8589934592}]}],
    "faults": )" +
         strFaults + "}}]}";
}

class TargetLunTest : public FabricTest {
 protected:
  // Both the query's result and its list matter: bExpected is checked here and the list is
  // returned even when that check fails. A caller must therefore assert the size before it indexes
  // the vector.
  std::vector<std::shared_ptr<CTovFcoeLUN>> LUNs(bool bExpected = true) {
    std::vector<std::shared_ptr<CTovFcoeLUN>> vec;
    EXPECT_EQ(Fabric(0).GetLUNs(vec), bExpected);
    return vec;
  }
};

TEST_F(TargetLunTest, EachLUNShowsItsAddressCapacityAndInquiryTexts) {
  Build(OneTarget());
  const auto vecLUNs = LUNs();
  ASSERT_EQ(vecLUNs.size(), 3u);
  struct Expected {
    const char* pszLUN;
    ULONGLONG ullCapacity;
    const char* pszCapacity;
    ULONGLONG ullBlockSize;
    const char* pszBlockSize;
    const char* pszSerial;
    const char* pszDevice;
  };
  // The rows follow the order of the LUNs in the topology, since the loop pairs them by index. LUN
  // 300 has 2^33 blocks of 512 bytes, which is 2^42 bytes or 4 TiB. The made-up serials join the
  // last two bytes of the target's WWPN with the LUN in four hex digits: 11:01 and 300 (0x12C)
  // give KVL1101012C.
  const Expected aExpected[] = {{"0", 64ull << 20, "64.00 MiB", 512, "512 bytes", "SN-0", ""},
                                {"1", 8ull << 30, "8.00 GiB", 4096, "4096 bytes", "KVL11010001", "/dev/sdb"},
                                {"300", 4ull << 40, "4.00 TiB", 512, "512 bytes", "KVL1101012C", ""}};
  for (size_t i = 0; i < vecLUNs.size(); ++i) {
    SCOPED_TRACE(i);
    const TOV_FCOE_LUN lun = Record(*vecLUNs[i]);
    EXPECT_EQ(Narrow(lun.strLUN), aExpected[i].pszLUN);
    EXPECT_EQ(lun.ullCapacity, aExpected[i].ullCapacity);
    EXPECT_EQ(Narrow(lun.strCapacity), aExpected[i].pszCapacity);
    EXPECT_EQ(lun.ullBlockSize, aExpected[i].ullBlockSize);
    EXPECT_EQ(Narrow(lun.strBlockSize), aExpected[i].pszBlockSize);
    EXPECT_EQ(Narrow(lun.strSerialNumber), aExpected[i].pszSerial);
    EXPECT_EQ(Narrow(lun.strOSDeviceName), aExpected[i].pszDevice);
    EXPECT_EQ(Narrow(lun.strTargetPortWWN), "50:06:01:60:3E:A0:11:01");
    EXPECT_EQ(Narrow(lun.strLocalPortWWN), "20:00:00:1B:21:AA:BB:CC");
    // INQUIRY has fixed-width fields, 8 characters for the vendor and 16 for the product, and the
    // record keeps the trailing blanks.
    EXPECT_EQ(Narrow(lun.strVendorId), "KAVEL   ");
    EXPECT_EQ(Narrow(lun.strProductId), "Array           ");
  }
  // Only the 4 TiB LUN answers READ CAPACITY(10) with 0xFFFFFFFF and is asked
  // again with READ CAPACITY(16).
  EXPECT_EQ(Sim::Calls("HBA_ScsiReadCapacityV2"), 3u);
  // The 32-bit block address of the short command cannot hold 2^33 - 1, the last block of LUN 300.
  // LUN 1 needs no second command: 8 GiB in 4096-byte blocks is only 2^21 blocks.
  EXPECT_EQ(Sim::Calls("KAVEL_SendReadCapacity16"), 1u);
}

// A size exactly at a unit's start is shown in that unit.
TEST_F(TargetLunTest, CapacityTextChangesUnitExactlyAtOneGiBAndOneTiB) {
  Build(R"({"adapters": [{"name": "eth2", "hba": {"name": "kavel-eth2",
    "port": {"wwpn": "20:00:00:1B:21:AA:BB:CC"},
    "targets": [{"wwpn": "50:06:01:60:3E:A0:11:01",
                 "luns": [{"lun": 0, "size": "1GiB"}, {"lun": 1, "size": "1TiB"}]}]}}]})");
  const auto vecLUNs = LUNs();
  ASSERT_EQ(vecLUNs.size(), 2u);
  const struct {
    ULONGLONG ullCapacity;
    // A comparison that was off by one at the boundary would give 1024.00 of the smaller unit
    // instead. At 512 bytes a block, 1 TiB is 2^31 blocks, so both sizes still fit the short
    // capacity command.
    std::string strText;
  } aExpected[] = {{1ull << 30, "1.00 GiB"}, {1ull << 40, "1.00 TiB"}};  // texts 1149 and 1150
  for (size_t i = 0; i < vecLUNs.size(); ++i) {
    SCOPED_TRACE(i);
    const TOV_FCOE_LUN lun = Record(*vecLUNs[i]);
    EXPECT_EQ(lun.ullCapacity, aExpected[i].ullCapacity);
    EXPECT_EQ(Narrow(lun.strCapacity), aExpected[i].strText);
  }
}

TEST_F(TargetLunTest, MappingIsReadInTwoPassesAndTheLUNListOncePerPeriod) {
  Build(OneTarget());
  std::vector<std::shared_ptr<CTovFcoeTarget>> vecTargets;
  ASSERT_TRUE(Fabric(0).GetTargets(vecTargets));
  ASSERT_EQ(vecTargets.size(), 1u);
  std::vector<std::shared_ptr<CTovFcoeLUN>> vecLUNs;
  ASSERT_TRUE(vecTargets[0]->GetLUNs(vecLUNs));
  EXPECT_EQ(vecLUNs.size(), 3u);
  // The first pass offers room for one entry and learns that there are three; the second offers
  // three and gets them all. The "targets" counted in the trace lines are mapping entries, one per
  // LUN, and not target ports.
  EXPECT_EQ(Sim::Calls("HBA_GetFcpTargetMapping"), 2u);
  EXPECT_TRUE(Traced("GetTargetsInfo() failed Inout No of targets = 1, dwNoOfTargets = 3"));
  EXPECT_TRUE(Traced("GetTargetsInfo() succeeded, dwNoOfTargets = 3"));

  // Five is still within the refresh period, so the mapping is not read again. GetLUNs appends to
  // the caller's vector without clearing it, hence 3 + 3 = 6 items below.
  m_clock.Advance(5);
  ASSERT_TRUE(vecTargets[0]->GetLUNs(vecLUNs));
  EXPECT_EQ(vecLUNs.size(), 6u);
  EXPECT_EQ(Sim::Calls("HBA_GetFcpTargetMapping"), 2u);
}

TEST_F(TargetLunTest, FabricGathersTheLUNsPortByPort) {
  // Two virtual ports, each seeing one target with three LUNs; the mapping
  // holds all six and each target must keep only its own.
  Build(R"({"adapters": [{"name": "eth2", "hba": {"name": "kavel-eth2",
    "port": {"wwpn": "20:00:00:1B:21:AA:BB:CC"},
    "vports": [{"wwpn": "20:01:00:1B:21:AA:BB:CC"}, {"wwpn": "20:02:00:1B:21:AA:BB:CC"}],
    "targets": [
      {"wwpn": "50:00:00:00:00:00:00:0A", "port": "20:01:00:1B:21:AA:BB:CC", "luns": [{"lun": 0}, {"lun": 1}, {"lun": 2}]},
      {"wwpn": "50:00:00:00:00:00:00:0B", "port": "20:02:00:1B:21:AA:BB:CC", "luns": [{"lun": 4}, {"lun": 5}, {"lun": 6}]}]}}]})");
  std::vector<std::shared_ptr<CTovFcoeLUN>> vecLUNs;
  ASSERT_TRUE(Fabric(1).GetLUNs(vecLUNs));
  std::vector<std::string> vecSeen;
  for (const auto& sp : vecLUNs) {
    const TOV_FCOE_LUN lun = Record(*sp);
    // A WWN prints as 23 characters, eight hex pairs and seven colons, so substr(21) leaves the
    // last pair: "0A" for the first target.
    vecSeen.push_back(Narrow(lun.strTargetPortWWN).substr(21) + "/" + Narrow(lun.strLUN));
  }
  // The comparison includes the order: all LUNs of the first virtual port's target come before
  // those of the second.
  EXPECT_EQ(vecSeen, (std::vector<std::string>{"0A/0", "0A/1", "0A/2", "0B/4", "0B/5", "0B/6"}));
}

// Three targets on two ports, two of them on one port. With the adapter's
// shared mapping the targets take their entries from one read of it per
// period, and get the LUNs they get when each reads the mapping itself.
TEST_F(TargetLunTest, SharedMappingIsReadOncePerPeriodAndGivesTheSameLUNs) {
  // The target ending in 0C names no port and so belongs to the physical one; the other two share
  // the virtual port.
  const std::string strTopology = R"({"adapters": [{"name": "eth2", "hba": {"name": "kavel-eth2",
    "port": {"wwpn": "20:00:00:1B:21:AA:BB:CC"},
    "vports": [{"wwpn": "20:01:00:1B:21:AA:BB:CC"}],
    "targets": [
      {"wwpn": "50:00:00:00:00:00:00:0A", "port": "20:01:00:1B:21:AA:BB:CC", "luns": [{"lun": 0}, {"lun": 1}]},
      {"wwpn": "50:00:00:00:00:00:00:0B", "port": "20:01:00:1B:21:AA:BB:CC", "luns": [{"lun": 4}, {"lun": 5}]},
      {"wwpn": "50:00:00:00:00:00:00:0C", "luns": [{"lun": 7}]}]}}]})";
  const auto Seen = [this] {
    std::vector<std::string> vecSeen;
    // The physical kind is asked first, which is why 0C/7 leads the expected list although it
    // stands last in the topology.
    for (DWORD dwKind : {CTovFcoeFabric::kKindPhysical, CTovFcoeFabric::kKindVirtual}) {
      std::vector<std::shared_ptr<CTovFcoeLUN>> vecLUNs;
      EXPECT_TRUE(Fabric(dwKind).GetLUNs(vecLUNs));
      for (const auto& sp : vecLUNs) {
        const TOV_FCOE_LUN lun = Record(*sp);
        vecSeen.push_back(Narrow(lun.strTargetPortWWN).substr(21) + "/" + Narrow(lun.strLUN));
      }
    }
    return vecSeen;
  };
  Build(strTopology);
  const std::vector<std::string> vecOwnReads = Seen();
  EXPECT_EQ(vecOwnReads, (std::vector<std::string>{"0C/7", "0A/0", "0A/1", "0B/4", "0B/5"}));
  EXPECT_EQ(Sim::Calls("HBA_GetFcpTargetMapping"), 3u * 2u) << "two passes per target";

  // The fabrics of the first run, with whatever they cached, must be gone before the same topology
  // is built again with the shared mapping. The count of 2 below, not 6 + 2, relies on Build
  // starting the call counters afresh.
  m_vecFabrics.clear();
  Build(strTopology, true);
  EXPECT_EQ(Seen(), vecOwnReads);
  EXPECT_EQ(Sim::Calls("HBA_GetFcpTargetMapping"), 2u) << "two passes for all targets";

  // Eleven is past the period, so one more read of two passes serves all three targets and the
  // running count goes from 2 to 4.
  m_clock.Advance(11);
  EXPECT_EQ(Seen(), vecOwnReads);
  EXPECT_EQ(Sim::Calls("HBA_GetFcpTargetMapping"), 4u) << "read again once the period has passed";

  // After a virtual-port change the HBA invalidates the mapping with its
  // lists: the next target asks for its entries and the mapping is read at
  // once, however young it is.
  std::vector<std::shared_ptr<CTovFcoeTarget>> vecTargets;
  ASSERT_TRUE(Fabric(CTovFcoeFabric::kKindPhysical).GetTargets(vecTargets));
  ASSERT_EQ(vecTargets.size(), 1u);
  // EntriesOf needs the target's FC_ID as well as its WWN, and the FC_ID is taken from the record
  // because the topology does not set it.
  const TOV_FCOE_TARGET target = Record(*vecTargets[0]);
  const HBA_WWN wwnTarget{{0x50, 0, 0, 0, 0, 0, 0, 0x0C}};
  std::vector<HBA_FCPSCSIENTRY> vecEntries;
  // The clock stands still here, so age alone would not cause a read; the two further calls, 4 to
  // 6, come from Invalidate. Of the five entries in the mapping only the one for LUN 7 belongs to
  // this target.
  m_spMapping->Invalidate();
  ASSERT_TRUE(m_spMapping->EntriesOf(m_hAdapter, target.dwFcId, wwnTarget, vecEntries));
  EXPECT_EQ(vecEntries.size(), 1u);
  EXPECT_EQ(Sim::Calls("HBA_GetFcpTargetMapping"), 6u);
}

TEST_F(TargetLunTest, CheckConditionIsRetriedAndAFailedCapacityReadsNotAvailable) {
  struct Case {
    const char* pszFaults;
    unsigned long long ullCalls;
    bool bRead;
  };
  // The expected calls are one per LUN plus the retries. With two CHECK CONDITIONs LUN 0 takes
  // three calls and the others one each, 5 in all; with endless ones each LUN gives up after four,
  // 12 in all. A plain error status is not retried, so it costs 3.
  const Case aCases[] = {// Two CHECK CONDITIONs on the first LUN, then success.
                         {R"({"HBA_ScsiReadCapacityV2": {"checkCondition": 2}})", 3 + 2, true},
                         // Every answer is CHECK CONDITION: four tries per LUN.
                         {R"({"HBA_ScsiReadCapacityV2": {"checkCondition": 1000}})", 3 * 4, false},
                         {R"({"HBA_ScsiReadCapacityV2": {"status": 1}})", 3, false}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszFaults);
    // Each case starts from nothing: the fabrics are released before m_spHba, so none of them is
    // left while it is replaced, and Build then sets up the case's own faults.
    m_vecFabrics.clear();
    m_spHba.reset();
    Build(OneTarget(c.pszFaults));
    const auto vecLUNs = LUNs();
    // A LUN whose capacity cannot be read stays in the list; only its size fields are affected.
    ASSERT_EQ(vecLUNs.size(), 3u);
    // The calls are counted before any record is asked for, so the capacity commands were already
    // sent while the list was gathered.
    EXPECT_EQ(Sim::Calls("HBA_ScsiReadCapacityV2"), c.ullCalls);
    const TOV_FCOE_LUN lun = Record(*vecLUNs[0]);
    if (c.bRead) {
      EXPECT_EQ(lun.ullCapacity, 64ull << 20);
      EXPECT_EQ(Narrow(lun.strCapacity), "64.00 MiB");
    } else {
      EXPECT_EQ(lun.ullCapacity, 0u);
      EXPECT_EQ(lun.ullBlockSize, 0u);
      EXPECT_EQ(Narrow(lun.strCapacity), Text(1152));
      EXPECT_EQ(Narrow(lun.strBlockSize), Text(1152));
      // READ CAPACITY(16) follows only the 0xFFFFFFFF answer. It is no fallback for a failed short
      // command, not even for the 4 TiB LUN.
      EXPECT_EQ(Sim::Calls("KAVEL_SendReadCapacity16"), 0u);
    }
  }
}

TEST_F(TargetLunTest, FailingReadCapacity16LeavesTheLargeLUNWithoutSize) {
  Build(OneTarget(R"({"KAVEL_SendReadCapacity16": {"status": 1}})"));
  const auto vecLUNs = LUNs();
  ASSERT_EQ(vecLUNs.size(), 3u);
  const TOV_FCOE_LUN large = Record(*vecLUNs[2]);
  // The 0xFFFFFFFF from the short command must not be taken for a last block address: with
  // 512-byte blocks it would show a false 2 TiB.
  EXPECT_EQ(large.ullCapacity, 0u);
  EXPECT_EQ(Narrow(large.strCapacity), Text(1152));
  // The failure stays with the LUN that needed the long command.
  EXPECT_EQ(Narrow(Record(*vecLUNs[0]).strCapacity), "64.00 MiB");
}

TEST_F(TargetLunTest, MappingCountsFromTheLibraryNeverReachPastTheBuffer) {
  struct Case {
    const char* pszFaults;
    bool bResult;
    size_t nLUNs;
    const char* pszLine;
  };
  const Case aCases[] = {
      // Claims 50 entries and fills three: the empty entries belong to no target.
      {R"({"HBA_GetFcpTargetMapping": {"reportedCount": 50}})", true, 3,
       "GetTargetsInfo() failed Inout No of targets = 1, dwNoOfTargets = 50"},
      // Claims more than any buffer would be allowed to hold.
      {R"({"HBA_GetFcpTargetMapping": {"reportedCount": 4000000000}})", false, 0, "Unable to retrieve the LUNs List"},
      // Asks for more every time.
      {R"({"HBA_GetFcpTargetMapping": {"moreData": "always"}})", false, 0,
       "GetLUNSList_HBA() failed Inout No of targets = 3, dwNoOfTargets = 4"},
      {R"({"HBA_GetFcpTargetMapping": {"status": 1}})", false, 0, "Unable to retrieve the LUNs List"}};
  // Every case must end the same way, down to the trace line, whether the target reads the mapping
  // itself or takes its entries from the shared one.
  for (bool bShared : {false, true}) {
    for (const Case& c : aCases) {
      SCOPED_TRACE(std::string(c.pszFaults) + (bShared ? " (shared mapping)" : ""));
      m_vecFabrics.clear();
      m_spHba.reset();
      Build(OneTarget(c.pszFaults), bShared);
      // A failed mapping read has to fail the query and leave the list empty, so that it cannot
      // pass for a target without LUNs.
      EXPECT_EQ(LUNs(c.bResult).size(), c.nLUNs);
      EXPECT_TRUE(Traced(c.pszLine)) << c.pszLine;
    }
  }
}

TEST_F(TargetLunTest, TargetWithNoUnitAtLUN0ShowsNotAvailable) {
  // Without LUN 0 the target's INQUIRY answers with peripheral qualifier 3,
  // and the vendor and product fields then describe no device.
  Build(R"({"adapters": [{"name": "eth2", "hba": {"name": "kavel-eth2",
    "port": {"wwpn": "20:00:00:1B:21:AA:BB:CC"},
    "targets": [{"wwpn": "50:06:01:60:3E:A0:11:01", "luns": [{"lun": 1}, {"lun": 2}]}]}}]})");
  std::vector<std::shared_ptr<CTovFcoeTarget>> vecTargets;
  ASSERT_TRUE(Fabric(0).GetTargets(vecTargets));
  ASSERT_EQ(vecTargets.size(), 1u);
  const TOV_FCOE_TARGET target = Record(*vecTargets[0]);
  // The target's texts are replaced as a group, serial number included, rather than shown as the
  // INQUIRY returned them.
  EXPECT_EQ(Narrow(target.strVendorId), Text(1152));
  EXPECT_EQ(Narrow(target.strProductId), Text(1152));
  EXPECT_EQ(Narrow(target.strSerialNumber), Text(1152));
  const auto vecLUNs = LUNs();
  ASSERT_EQ(vecLUNs.size(), 2u);
  // LUNs 1 and 2 do exist and answer their own INQUIRY, so their texts are valid although the
  // target's are not. The product is the simulator's default, as this topology names none.
  EXPECT_EQ(Narrow(Record(*vecLUNs[0]).strVendorId), "KAVEL   ");
  EXPECT_EQ(Narrow(Record(*vecLUNs[0]).strProductId), "VirtualDisk     ");
}

TEST_F(TargetLunTest, MappingEntryUnderAnotherScsiAddressIsLeftOutWithALine) {
  Build(R"({"adapters": [{"name": "eth2", "hba": {"name": "kavel-eth2",
    "port": {"wwpn": "20:00:00:1B:21:AA:BB:CC"},
    "targets": [{"wwpn": "50:06:01:60:3E:A0:11:01", "bus": 0, "scsiTarget": 3,
                 "luns": [{"lun": 0}, {"lun": 1, "bus": 1}, {"lun": 2, "scsiTarget": 7}]}]}}]})");
  const auto vecLUNs = LUNs();
  // A LUN without its own "bus" or "scsiTarget" takes the target's 0:3. LUN 1 changes the bus to
  // give 1:3 and LUN 2 the target number to give 0:7, so a difference in either half is enough to
  // drop the entry. The query itself still succeeds.
  ASSERT_EQ(vecLUNs.size(), 1u);
  EXPECT_EQ(Narrow(Record(*vecLUNs[0]).strLUN), "0");
  EXPECT_TRUE(
      Traced("GetLUNs_HBA() skipped LUN 1 of target 50:06:01:60:3E:A0:11:01: its SCSI address 1:3 is not "
             "the target's 0:3"));
  EXPECT_TRUE(
      Traced("GetLUNs_HBA() skipped LUN 2 of target 50:06:01:60:3E:A0:11:01: its SCSI address 0:7 is not "
             "the target's 0:3"));
}

}  // namespace
}  // namespace fabrictest
