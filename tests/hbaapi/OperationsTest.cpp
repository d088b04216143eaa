// The data operations on an open handle, against the simulated library.
#include <cstring>
#include <functional>
#include <vector>

#include "tests/hbaapi/HbaApiTestSupport.h"

namespace hbaapitest {
namespace {

// Runs the data operations of CHBAAPIInt through an open handle and checks three things together:
// the return value, the caller's output and the trace lines. The simulated library takes its
// behaviour from a JSON topology, in which a fault is keyed by the name of the library function it
// affects. Tests that need a fault call UseTopology first and then Open again, so that the
// operations run on a handle opened under the new topology. The list tests share one table of
// operations and one buffer builder, while the SCSI tests decode the raw response bytes.
constexpr HBA_WWN kTarget0 = {{0x50, 0x06, 0x01, 0x60, 0x3E, 0xA0, 0x11, 0x01}};
constexpr HBA_WWN kHbaPort = {{0x20, 0x00, 0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC}};

// Shifts the earlier bytes up by eight bits for each new one, so the result does not depend on the
// host's byte order: 00 00 02 00 gives 0x200, which is 512. More than 8 bytes would push the first
// ones out of the result.
std::uint64_t BigEndian(const unsigned char* p, int nBytes) {
  std::uint64_t ull = 0;
  for (int i = 0; i < nBytes; ++i) ull = (ull << 8) | p[i];
  return ull;
}

TEST_F(HbaApiTest, TableOperationsFillRecordsAndReportFailures) {
  HBA_HANDLE h = Open();
  HBA_ADAPTERATTRIBUTES attrs = {};
  HBA_PORTATTRIBUTES port = {};
  HBA_PORTSTATISTICS stats = {};
  EXPECT_TRUE(m_spHba->GetAdapterAtrributes(h, &attrs));
  EXPECT_STREQ(attrs.Manufacturer, "Kavel");
  EXPECT_TRUE(m_spHba->GetAdapterPortAttributes(h, &port));
  // Compared as raw bytes, because a WWN may hold zero bytes, as this one does, and a string
  // compare would stop there.
  EXPECT_EQ(std::memcmp(port.PortWWN.wwn, kHbaPort.wwn, 8), 0);
  EXPECT_TRUE(m_spHba->GetPortStatistics(h, &stats));
  EXPECT_TRUE(Traced("CHBAAPIInt::GetAdapterAtrributes succeeded"));
  EXPECT_TRUE(Traced("CHBAAPIInt::GetAdapterPortAttributesHandler succeeded"));
  EXPECT_TRUE(Traced("CHBAAPIInt::GetPortStatistics succeeded"));

  UseTopology(Topology(R"({"HBA_GetAdapterAttributes": {"status": 1}, "HBA_GetAdapterPortAttributes": {"status": 4},
                           "HBA_GetPortStatistics": {"status": 1}})"));
  h = Open();
  EXPECT_FALSE(m_spHba->GetAdapterAtrributes(h, &attrs));
  EXPECT_FALSE(m_spHba->GetAdapterPortAttributes(h, &port));
  // The pattern makes the check meaningful: zeros found after the call can only have been written
  // by the call.
  std::memset(&stats, 0xAB, sizeof(stats));
  EXPECT_FALSE(m_spHba->GetPortStatistics(h, &stats));
  EXPECT_EQ(stats.TxFrames, 0);  // zero-filled again after the failure
  EXPECT_EQ(stats.InvalidCRCCount, 0);
  EXPECT_TRUE(Traced("GetAdapterPortAttributesHandler Failed - Status = 4"));
  // These lines end in text that the test does not fix, so only their start is compared; rfind
  // with position 0 matches at the beginning or not at all.
  const auto vec = TraceFile::Instance().Messages();
  for (const char* pszPrefix : {"CHBAAPIInt::GetAdapterAtrributes failed with error: ",
                                "CHBAAPIInt::GetAdapterPortAttributesHandler failed with error: ",
                                "CHBAAPIInt::GetPortStatistics failed with error: "}) {
    EXPECT_TRUE(std::any_of(vec.begin(), vec.end(), [&](const std::string& s) { return s.rfind(pszPrefix, 0) == 0; }))
        << pszPrefix;
  }
}

// One list operation seen through a buffer of a given capacity.
struct ListOp {
  const char* pszName;
  // Must be the size of the entry type that fnCall casts to, since ListBuffer allocates by it and
  // the library writes by the real type.
  size_t nEntryBytes;
  DWORD dwExpected;  // entries the topology gives
  // Takes the buffer as void* so that operations with different list types fit in one table. The
  // remaining parameters are the "more data" flag and the count, both set by the call.
  std::function<bool(CHBAAPIInt&, HBA_HANDLE, void*, bool&, DWORD&)> fnCall;
};

const ListOp kListOps[] = {
    {"GetTargetList", sizeof(KAVEL_TARGET_ENTRY), 2,
     [](CHBAAPIInt& hba, HBA_HANDLE h, void* p, bool& b, DWORD& n) {
       return hba.GetTargetList(h, static_cast<KAVEL_TARGET_LIST*>(p), b, n);
     }},
    {"GetVLANList", sizeof(KAVEL_VLAN_ENTRY), 2,
     [](CHBAAPIInt& hba, HBA_HANDLE h, void* p, bool& b, DWORD& n) {
       return hba.GetVLANList(h, static_cast<KAVEL_VLAN_LIST*>(p), b, n);
     }},
    {"GetTargetsInfo", sizeof(HBA_FCPSCSIENTRY), 3,  // one mapping per LUN
     [](CHBAAPIInt& hba, HBA_HANDLE h, void* p, bool& b, DWORD& n) {
       return hba.GetTargetsInfo(h, static_cast<HBA_FCPTARGETMAPPING*>(p), b, n);
     }},
};

// Reserves 8 bytes for the header, adds the entries and rounds up to whole 64-bit words. One entry
// of 12 bytes gives (8 + 12 + 7) / 8 = 3 words, or 24 bytes. The first field then carries the
// capacity, which the library reads to know how many entries fit.
std::vector<std::uint64_t> ListBuffer(size_t nEntryBytes, DWORD dwCapacity) {
  std::vector<std::uint64_t> vec((8 + nEntryBytes * dwCapacity + 7) / 8, 0);
  *reinterpret_cast<HBA_UINT32*>(vec.data()) = dwCapacity;
  return vec;
}

TEST_F(HbaApiTest, ListsAreSizedInTwoPasses) {
  const HBA_HANDLE h = Open();
  for (const ListOp& op : kListOps) {
    SCOPED_TRACE(op.pszName);
    auto vecSmall = ListBuffer(op.nEntryBytes, 1);
    bool bMore = false;
    // Starts at a value that no row expects, so a count left untouched would be noticed.
    DWORD dwCount = 99;
    EXPECT_FALSE(op.fnCall(*m_spHba, h, vecSmall.data(), bMore, dwCount));
    EXPECT_TRUE(bMore);
    // An assertion, because this count sizes the buffer of the second pass.
    ASSERT_EQ(dwCount, op.dwExpected);

    auto vecFull = ListBuffer(op.nEntryBytes, dwCount);
    // bMore is still true from the first pass, so the check below also shows that a successful
    // call clears it.
    EXPECT_TRUE(op.fnCall(*m_spHba, h, vecFull.data(), bMore, dwCount));
    EXPECT_FALSE(bMore);
    EXPECT_EQ(dwCount, op.dwExpected);
  }
  // The operation ran twice, but only the pass with one entry fell short.
  EXPECT_EQ(TraceCount("CHBAAPIInt::GetTargetList failed with more data available"), 1u);
  EXPECT_TRUE(Traced("CHBAAPIInt::GetVlanIdList Succeeded"));
  EXPECT_TRUE(Traced("CHBAAPIInt::GetTargetsInfo Before calling GetFcpTargetMappingHandler 7"));
  EXPECT_TRUE(Traced("CHBAAPIInt::GetTargetList Before calling GetTargetList " + std::to_string(h)));
}

TEST_F(HbaApiTest, ListMoreDataWithoutCountAndOtherStatusesFail) {
  // Two ways to fail without a usable count: "more data" with a count of zero, and a status that
  // is a plain error. Callers must see the same result for both.
  UseTopology(Topology(R"({"KAVEL_GetTargetList": {"moreData": "zeroCount"}, "KAVEL_GetVlanIdList": {"status": 5},
                           "HBA_GetFcpTargetMapping": {"moreData": "zeroCount"}})"));
  const HBA_HANDLE h = Open();
  for (const ListOp& op : kListOps) {
    SCOPED_TRACE(op.pszName);
    auto vec = ListBuffer(op.nEntryBytes, 1);
    // Both outputs start with misleading values, so the call has to reset them itself.
    bool bMore = true;
    DWORD dwCount = 99;
    EXPECT_FALSE(op.fnCall(*m_spHba, h, vec.data(), bMore, dwCount));
    // Without a count the caller could not size a second buffer, so no retry is offered, although
    // the trace still speaks of more data.
    EXPECT_FALSE(bMore);
    EXPECT_EQ(dwCount, 0u);
  }
  EXPECT_TRUE(Traced("CHBAAPIInt::GetTargetList failed with more data available"));
  EXPECT_TRUE(Traced("CHBAAPIInt::GetFcpTargetMappingHandler failed with more data available"));
  EXPECT_TRUE(Traced("CHBAAPIInt::GetVlanIdList failed with error - 5"));

  bool bMore = true;
  DWORD dwCount = 5;
  // A null list is refused, and the outputs are cleared on that path too.
  EXPECT_FALSE(m_spHba->GetTargetList(h, nullptr, bMore, dwCount));
  EXPECT_FALSE(bMore);
  EXPECT_EQ(dwCount, 0u);
  EXPECT_TRUE(Traced("CHBAAPIInt::GetTargetList pTargetList = NULL"));
}

TEST_F(HbaApiTest, PortCountAndPortList) {
  HBA_HANDLE h = Open();
  EXPECT_EQ(m_spHba->GetPortsCount(h), 2);  // physical port and one virtual port

  auto vecOne = ListBuffer(sizeof(KAVEL_PORT_ENTRY), 1);
  DWORD dwCount = 0;
  // GetPorts has no "more data" flag: false together with a nonzero count is what tells the caller
  // to come back with a larger list.
  EXPECT_FALSE(m_spHba->GetPorts(h, reinterpret_cast<KAVEL_PORT_LIST*>(vecOne.data()), dwCount));
  EXPECT_EQ(dwCount, 2u);  // status 7 still hands the count over
  EXPECT_TRUE(Traced("GetVports failed - status - 7"));

  auto vecTwo = ListBuffer(sizeof(KAVEL_PORT_ENTRY), 2);
  auto* pList = reinterpret_cast<KAVEL_PORT_LIST*>(vecTwo.data());
  EXPECT_TRUE(m_spHba->GetPorts(h, pList, dwCount));
  EXPECT_EQ(dwCount, 2u);
  // The physical port comes first in the list, the virtual one after it.
  EXPECT_EQ(pList->Entries[1].bPortType, KAVEL_PORT_TYPE_VIRTUAL);
  EXPECT_TRUE(Traced("GetVports Succeeded"));
  EXPECT_FALSE(m_spHba->GetPorts(h, nullptr, dwCount));
  EXPECT_TRUE(Traced("CHBAAPIInt::Null Pointer passed, memory must be allocated before calling this function"));

  UseTopology(Topology(R"({"KAVEL_GetFCPortList": {"reportedCount": 3}})"));
  h = Open();
  EXPECT_EQ(m_spHba->GetPortsCount(h), 3);  // answered with status 7
}

TEST_F(HbaApiTest, ReadCapacityRetriesCheckConditionThreeTimes) {
  struct Case {
    const char* pszFault;
    bool bResult;
    unsigned long long ullCalls;
  };
  // A check condition is retried up to three times after the first call. Two of them are followed
  // by a good third call, so 3 calls; a lasting one ends after 1 + 3 = 4 calls. Any other error,
  // such as status 1, is final at once.
  const Case aCases[] = {
      {R"({"checkCondition": 2})", true, 3},
      {R"({"checkCondition": 100})", false, 4},
      {R"({"status": 1})", false, 1},
      {R"({})", true, 1},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszFault);
    // Pastes the fault in as the value of the function's name. The expected calls are those of one
    // case, not a running total.
    UseTopology(Topology(std::string(R"({"HBA_ScsiReadCapacityV2": )") + c.pszFault + "}"));
    const HBA_HANDLE h = Open();
    unsigned char abRsp[8] = {};
    unsigned char abSense[32] = {};
    EXPECT_EQ(m_spHba->RetrieveLUNCapacityV2(h, kHbaPort, kTarget0, 0, abRsp, sizeof(abRsp), abSense, sizeof(abSense)),
              c.bResult);
    EXPECT_EQ(Sim::Calls("HBA_ScsiReadCapacityV2"), c.ullCalls);
    if (c.bResult) {
      // 100 MiB hold 204800 blocks of 512 bytes, and the device reports the address of the last
      // one, 204799. The block length follows in the next four bytes.
      EXPECT_EQ(BigEndian(abRsp, 4), 100u * 1024 * 1024 / 512 - 1);  // last LBA of 100 MiB
      EXPECT_EQ(BigEndian(abRsp + 4, 4), 512u);
      // Each failed attempt leaves one line, and the last call succeeded: 3 calls leave 2 lines, 1
      // call leaves none.
      EXPECT_EQ(TraceCount("RetrieveLUNCapacityV2 failed - Status=9"), c.ullCalls - 1);
    }
  }
}

TEST_F(HbaApiTest, ScsiCommandsCheckBuffersAndReturnData) {
  const HBA_HANDLE h = Open();
  unsigned char abRsp[260] = {};
  unsigned char abSense[260] = {};
  ASSERT_TRUE(m_spHba->RetrieveSCSIInfo(h, kTarget0, 0, 0, 0, abRsp, sizeof(abRsp), abSense, sizeof(abSense)));
  // In standard INQUIRY data the vendor identification starts at byte 8.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(abRsp + 8), 5), "KAVEL");
  EXPECT_TRUE(Traced("RetrieveSCSIInfo - ScsiInquiryHandler Succeeded"));

  // Clears the inquiry data, so that the capacity below cannot be read from leftovers.
  std::memset(abRsp, 0, sizeof(abRsp));
  // FCP LUN field of LUN 1, kept in wire order: byte 1 holds the number.
  const unsigned char abLun1[8] = {0, 1, 0, 0, 0, 0, 0, 0};
  HBA_UINT64 ullLun1 = 0;
  // Copies the bytes as they are instead of assigning a number. On a little-endian host the
  // integer then reads 256, not 1, yet the bytes in memory stay in the order the wire needs.
  std::memcpy(&ullLun1, abLun1, sizeof(ullLun1));
  ASSERT_TRUE(m_spHba->RetrieveLUNCapacity16(h, kTarget0, ullLun1, abRsp, 32, abSense, sizeof(abSense)));
  // This command returns a 64-bit block address: 8 GiB are 16777216 blocks, so the last one is
  // 16777215.
  EXPECT_EQ(BigEndian(abRsp, 8), 8ull * 1024 * 1024 * 1024 / 512 - 1);
  EXPECT_TRUE(Traced("SendReadCapacity16 Succeeded"));

  // The three refusals vary the missing buffer: the response is null in the first and third, the
  // sense buffer in the second.
  EXPECT_FALSE(m_spHba->RetrieveSCSIInfo(h, kTarget0, 0, 0, 0, nullptr, 0, abSense, sizeof(abSense)));
  EXPECT_FALSE(m_spHba->RetrieveLUNCapacityV2(h, kHbaPort, kTarget0, 0, abRsp, 8, nullptr, 0));
  EXPECT_FALSE(m_spHba->RetrieveLUNCapacity16(h, kTarget0, 0, nullptr, 0, abSense, 8));
  EXPECT_TRUE(Traced("CHBAAPIInt::RetrieveSCSIInfo pRspBuf or pSenseBuf invalid"));
  EXPECT_TRUE(Traced("CHBAAPIInt::RetrieveLUNCapacityV2 pRspBuf or pSenseBuf invalid"));
  EXPECT_TRUE(Traced("CHBAAPIInt::RetrieveLUNCapacity16 pRspBuf or pSenseBuf invalid"));
}

TEST_F(HbaApiTest, PropertiesComeFromLibraryAndDebugSettingsForceBootFlags) {
  HBA_HANDLE h = Open();
  KAVEL_FC_NIC_PROPERTIES props = {};
  ASSERT_TRUE(m_spHba->GetFCEthernetProperties(h, &props));
  // Searched for rather than compared, since the GUID may be only a part of the device text.
  EXPECT_NE(std::wstring(props.szDeviceText).find(L"{6B29FC40-CA47-1067-B31D-00DD010662DA}"), std::wstring::npos);
  EXPECT_EQ(props.dwBootFlags, 0u);
  EXPECT_FALSE(m_spHba->GetFCEthernetProperties(h, nullptr));

  struct Case {
    const wchar_t* pszSetting;
    DWORD dwValue;
    bool bResult;
    HBA_UINT32 dwFlags;
    const char* pszForced;  // nullptr: no override line
  };
  // Only the value 1 forces a flag. The last row stores 2, so the library's failure stands and no
  // flag is set.
  const Case aCases[] = {
      {L"FcoE_RemoteBooted", 1, true, KAVEL_BOOT_FLAG_REMOTE_BOOT, "Forcing TOV_SETTING_CHECK_FCOE_REMOTE_BOOTED TRUE"},
      {L"FcoE_RemotePageFile", 1, true, KAVEL_BOOT_FLAG_PAGE_FILE,
       "Forcing TOV_SETTING_CHECK_FCOE_REMOTE_PAGE_FILE TRUE"},
      {L"FcoE_RemoteBooted", 2, false, 0, nullptr},
  };
  // With the library's own query failing, a true result can come only from the debug settings.
  UseTopology(Topology(R"({"KAVEL_GetFCAndNICProperties": {"status": 1}})"));
  h = Open();
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message() << c.dwValue);
    // Each case gets a store of its own, named by its index in the table. In a shared store the
    // remote boot setting of the first case would still be set in the second and add its flag.
    setenv("TOV_REGISTRY", (m_dir / ("store-" + std::to_string(&c - aCases) + ".db")).c_str(), 1);
    SetDebugSetting(c.pszSetting, c.dwValue);
    TraceFile::Instance().Mark();
    props = KAVEL_FC_NIC_PROPERTIES{};
    EXPECT_EQ(m_spHba->GetFCEthernetProperties(h, &props), c.bResult);
    EXPECT_EQ(props.dwBootFlags, c.dwFlags);
    // The library's failure is traced in every case, even where a forced flag turns the result
    // into true.
    EXPECT_TRUE(Traced("GetFCEthernetProperties failed"));
    if (c.pszForced != nullptr) {
      EXPECT_TRUE(Traced(c.pszForced));
    }
  }
}

TEST_F(HbaApiTest, VirtualPortsAreGeneratedCreatedAndRemoved) {
  HBA_HANDLE h = Open();
  HBA_WWN wwpn = {};
  ASSERT_TRUE(m_spHba->GenerateVportWwpn(h, &wwpn));
  EXPECT_NE(std::memcmp(wwpn.wwn, HBA_WWN{}.wwn, 8), 0);
  EXPECT_FALSE(m_spHba->GenerateVportWwpn(h, nullptr));
  EXPECT_TRUE(Traced("CHBAAPIInt::GenerateVportWwpn wwpn is NULL"));

  KAVEL_VPORT_RECORD rec = {};
  // The generated name ties the steps together: the same record creates the port and later removes
  // it.
  rec.wwnPort = wwpn;
  HBA_STATUS status = 0;
  ASSERT_TRUE(m_spHba->CreateVport(h, &rec, status));
  EXPECT_EQ(status, 0u);
  // The new port shows in the list at once, 2 becoming 3, and removal brings it back to 2.
  EXPECT_EQ(m_spHba->GetPortsCount(h), 3);
  ASSERT_TRUE(m_spHba->RemoveVport(h, &rec));
  EXPECT_EQ(m_spHba->GetPortsCount(h), 2);
  EXPECT_TRUE(Traced("CreateVport Succeeded"));
  EXPECT_TRUE(Traced("RemoveVport Succeeded"));

  UseTopology(Topology(R"({"KAVEL_GeneratePortWWN": {"status": 1}, "KAVEL_CreateVPort": {"status": 16},
                           "KAVEL_RemoveVPort": {"status": 2}})"));
  h = Open();
  HBA_WWN wwnKept = {{1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_FALSE(m_spHba->GenerateVportWwpn(h, &wwnKept));
  EXPECT_EQ(wwnKept.wwn[7], 8);  // the caller's bytes stay as they were
  EXPECT_FALSE(m_spHba->CreateVport(h, &rec, status));
  // CreateVport hands the library's status to the caller as well as to the trace; RemoveVport
  // gives it only in the trace.
  EXPECT_EQ(status, 16u);
  EXPECT_FALSE(m_spHba->RemoveVport(h, &rec));
  EXPECT_TRUE(Traced("GenerateVportWwpn failed - status - 1"));
  EXPECT_TRUE(Traced("CreateVport failed - status - 16"));
  EXPECT_TRUE(Traced("RemoveVport failed - status - 2"));
}

TEST_F(HbaApiTest, RescanPassesAllBusesAndReportsFailure) {
  HBA_HANDLE h = Open();
  EXPECT_TRUE(m_spHba->RefreshTargetInfo(h));
  // One refresh must lead to exactly one rescan in the library.
  EXPECT_EQ(Sim::Calls("KAVEL_RescanScsiBus"), 1u);
  EXPECT_TRUE(Traced("CHBAAPIInt::RefreshTargetInfo Succeeded"));

  UseTopology(Topology(R"({"KAVEL_RescanScsiBus": {"status": 3}})"));
  h = Open();
  EXPECT_FALSE(m_spHba->RefreshTargetInfo(h));
  EXPECT_TRUE(Traced("CHBAAPIInt::RefreshTargetInfo failed with return code Status = 3"));
}

}  // namespace
}  // namespace hbaapitest
