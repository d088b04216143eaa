// The HBA record: its fields, the speed and link status tables, and the PCI
// location found through sysfs and the key store.
#include <gtest/gtest.h>

#include <iterator>

#include "Common/Src/Helper.h"
#include "HbaFixture.h"
#include "tests/dcb/DcbTestBed.h"

namespace hbatest {
namespace {

// Given both to an adapter and to a network device, this GUID is what ties the two together when
// the PCI location is looked up.
constexpr const char* kGuid = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
// Trace line of the DCB client's constructor. Its presence or absence shows whether a link status
// was asked of the service or decided without it.
constexpr const char* kDcbClient = "ENTRY:  CDCX_ServiceInterface::CDCX_ServiceInterface";

// Builds the expected text from the same string resource the record is compared with, so the test
// does not depend on the wording of the format.
std::string PciText(unsigned int uBus, unsigned int uDevice, unsigned int uFunction) {
  CTovString strFormat;
  strFormat.LoadCommonResString(1124);
  CTovString str;
  str.FormatString(strFormat, uBus, uDevice, uFunction);
  return Narrow(str);
}

using HbaRecordTest = HbaTest;

// No adapter is named eth9, so the HBA object exists but has no handle. GetHBA must then fail and
// leave the caller's record empty.
TEST_F(HbaRecordTest, AdapterWithoutControllerHasNoRecord) {
  UseAdapters(json::array({Adapter("eth2", kGuid)}));
  CTovFcoeHBA& hba = MakeHBA("eth9");
  EXPECT_EQ(hba.m_hAdapter, 0u);
  // m_bOpened is 1 although the handle is 0, so it does not by itself tell that the adapter can be
  // used.
  EXPECT_EQ(hba.m_bOpened, 1u);
  TOV_FCOE_HBA record;
  EXPECT_FALSE(hba.GetHBA(record)) << "nothing could be read about it";
  EXPECT_EQ(Narrow(record.strAdapterName), "");
  EXPECT_TRUE(Traced("ERROR calling GetAdapterPortAttributes"));
}

TEST_F(HbaRecordTest, RecordCarriesTheAdapterAndIsReadOncePerPeriod) {
  UseAdapters(json::array({Adapter("eth2", kGuid)}));
  // A second device with another GUID comes first, so a lookup that took the first device instead
  // of the matching one would give 0:25.0 and not 5:3.1.
  AddNetDevice("eth0", "0000:00:19.0", "{0F4A2B11-5C3D-4E7F-9A21-00DD010662DB}");
  AddNetDevice("eth2", "0000:05:03.1", kGuid);
  TestClock clock;
  CTovFcoeHBA& hba = MakeHBA("eth2");
  const TOV_FCOE_HBA record = Record(hba);
  EXPECT_EQ(Narrow(record.strDescription), Text(1144));
  EXPECT_EQ(Narrow(record.strAdapterName), "eth2");
  EXPECT_EQ(Narrow(record.strAdapterInfo), std::string(kAdapterInfo) + "eth2");
  EXPECT_EQ(Narrow(record.strPortWWN), "20:00:00:1B:21:AA:BB:CC");
  EXPECT_EQ(Narrow(record.strNodeWWN), "10:00:00:1B:21:AA:BB:CC");
  EXPECT_EQ(record.dwPortFcId, 65793u);
  EXPECT_EQ(Narrow(record.strPciLocation), PciText(5, 3, 1));
  EXPECT_EQ(Narrow(record.strPortSpeed), Text(1123));
  EXPECT_EQ(Narrow(record.strLinkStatus), Text(1173)) << "the DCB service is not running";
  EXPECT_EQ(Narrow(record.strHbaName), "kavel-eth2");
  EXPECT_EQ(Narrow(record.strModel), "KV-FC2000");

  // Within the period the record comes from the cache, so the number of attribute reads stays at
  // 1. It rises to 2 only once the clock has passed the period.
  Record(hba);
  EXPECT_EQ(Sim::Calls("HBA_GetAdapterPortAttributes"), 1u);
  clock.Advance(CTovFcoeHBA::kRefreshPeriodMs + 1);
  Record(hba);
  EXPECT_EQ(Sim::Calls("HBA_GetAdapterPortAttributes"), 2u);
}

// The speed values 1, 2, 4 and 8 have a text each, and any other value, here 16 and 0, gets text
// 2020. The text numbers do not rise with the speed values, so they cannot be computed from one
// another.
TEST_F(HbaRecordTest, PortSpeedChoosesItsText) {
  const struct {
    const char* pszAdapter;
    unsigned int uSpeed;
    unsigned int uTextId;
  } cases[] = {{"e1", 1, 1117}, {"e2", 2, 1113}, {"e4", 4, 1123}, {"e8", 8, 1122}, {"e16", 16, 2020}, {"e0", 0, 2020}};
  // One adapter per speed, all put in place by a single UseAdapters call; the adapter's name then
  // selects the case.
  json adapters = json::array();
  for (const auto& c : cases) {
    json adapter = Adapter(c.pszAdapter);
    adapter["hba"]["port"]["speed"] = c.uSpeed;
    adapters.push_back(adapter);
  }
  UseAdapters(adapters);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszAdapter);
    EXPECT_EQ(Narrow(Record(MakeHBA(c.pszAdapter)).strPortSpeed), Text(c.uTextId));
  }
}

// The port state is looked at first: for a port that is not online the status is text 1167 and the
// DCB client is not even constructed.
TEST_F(HbaRecordTest, PortNotOnlineIsLinkDownWithoutAskingTheDcbService) {
  json adapters = json::array();
  // The state doubles as the adapter's name, so the loop below can fetch each HBA by it.
  for (const char* pszState : {"offline", "linkdown", "error", "unknown"}) {
    json adapter = Adapter(pszState);
    adapter["hba"]["port"]["state"] = pszState;
    adapters.push_back(adapter);
  }
  UseAdapters(adapters);
  for (const auto& adapter : adapters) {
    const std::string strName = adapter["name"];
    SCOPED_TRACE(strName);
    EXPECT_EQ(Narrow(Record(MakeHBA(strName)).strLinkStatus), Text(1167));
    EXPECT_FALSE(Traced(kDcbClient));
  }
}

// The statuses the DCB service cannot produce (1, 2, 5, 6 and anything above
// 10) are checked on the table itself; the service-driven cases follow.
TEST_F(HbaRecordTest, LinkStatusTableCoversEveryStatus) {
  // The arguments are tested in order, and the status counts only when the first three let it
  // through. A port that is not online gives 1167, then a failed query 1169, then DCB switched off
  // 1173. Within the table 1 and 2 share text 1170, and 10 and everything above it share 1171.
  const struct {
    DWORD dwStatus;
    unsigned int uTextId;
  } cases[] = {{0, 1166}, {1, 1170}, {2, 1170}, {3, 1178},  {4, 1172},  {5, 1174},          {6, 1175},
               {7, 1179}, {8, 1176}, {9, 1177}, {10, 1171}, {11, 1171}, {0xFFFFFFFFu, 1171}};
  for (const auto& c : cases) {
    EXPECT_EQ(CTovFcoeHBA::LinkStatusTextId(true, 0, true, c.dwStatus), c.uTextId) << c.dwStatus;
  }
  EXPECT_EQ(CTovFcoeHBA::LinkStatusTextId(true, 0, false, 0), 1173u);
  EXPECT_EQ(CTovFcoeHBA::LinkStatusTextId(true, 0xFFFFFFFFu, true, 0), 1169u);
  // Port not online and query failed at once: the port state wins.
  EXPECT_EQ(CTovFcoeHBA::LinkStatusTextId(false, 0xFFFFFFFFu, true, 0), 1167u);
}

// fcoe_priority_map is a bit mask whose set bit picks the entry of the pfc words. In "p3" the map
// 8 is bit 3 and word 3 is 1, which gives 1166; in "pfcoff" the same word is 2, which gives 1176.
// In "peer" the map 1 picks word 0, which is 1, but the pfc answer 3 still leads to 1171. The
// answers of app and pfc thus count as well as the words.
TEST_F(HbaRecordTest, LinkStatusComesFromTheDcbService) {
  const json kEnabled = {{"enabled", true}};
  const struct {
    const char* pszAdapter;
    json dcb;
    unsigned int uTextId;
  } cases[] = {
      {"p3",
       {{"config", kEnabled}, {"app", {{"fcoe_priority_map", 8}}}, {"pfc", {{"words", {0, 0, 0, 1, 0, 0, 0, 0}}}}},
       1166},
      {"pfcoff",
       {{"config", kEnabled}, {"app", {{"fcoe_priority_map", 8}}}, {"pfc", {{"words", {0, 0, 0, 2, 0, 0, 0, 0}}}}},
       1176},
      {"noprio", {{"config", kEnabled}, {"pfc", {{"answer", 5}}}}, 1172},
      {"pfc1", {{"config", kEnabled}, {"app", {{"fcoe_priority_map", 1}}}, {"pfc", {{"answer", 1}}}}, 1178},
      {"applocal", {{"config", kEnabled}, {"app", {{"answer", 1}}}}, 1179},
      {"appremote", {{"config", kEnabled}, {"app", {{"answer", 2}}}}, 1177},
      {"peer",
       {{"config", kEnabled},
        {"app", {{"fcoe_priority_map", 1}}},
        {"pfc", {{"answer", 3}, {"words", {1, 0, 0, 0, 0, 0, 0, 0}}}}},
       1171},
      {"dcboff", {{"config", {{"enabled", false}}}}, 1173},
      {"fails", {{"config", {{"answer", -2147467259}}}}, 1169},
  };
  json adapters = json::array();
  for (const auto& c : cases) {
    json adapter = Adapter(c.pszAdapter);
    adapter["dcb"] = c.dcb;
    adapters.push_back(adapter);
  }
  UseAdapters(adapters);

  // The bus, the init script link and the two variables have to be in place before
  // TovStartService, since a process takes its environment over when it is started.
  dcbtest::PrivateBus bus(m_dir);
  ASSERT_TRUE(bus.Start());
  fs::create_symlink(dcbtest::InitScriptPath(), m_dir / "initd" / "kaveldcb");
  setenv("KAVELDCB_RUNDIR", (m_dir / "run").c_str(), 1);
  setenv("KAVELDCBD", dcbtest::DaemonPath().c_str(), 1);
  // Stops the service on every way out of the test. It is declared before the start is asserted,
  // so it also runs if that assertion ends the test, and after the bus, so the service is stopped
  // while the bus object still exists.
  struct StopService {
    ~StopService() { CHelper().TovStopService(TOV_SERVICE_KAVEL_DCB); }
  } stopService;
  ASSERT_TRUE(CHelper().TovStartService(TOV_SERVICE_KAVEL_DCB));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszAdapter);
    EXPECT_EQ(Narrow(Record(MakeHBA(c.pszAdapter)).strLinkStatus), Text(c.uTextId));
    // Needed beside the text: "dcboff" expects 1173, which is also the text for a service that is
    // not running. The trace line shows that the service was really asked.
    EXPECT_TRUE(Traced(kDcbClient));
  }
}

// A record needs both attribute reads; each case makes one of them fail and checks that GetHBA
// returns false with an empty record.
TEST_F(HbaRecordTest, FailedAttributeReadFailsTheRecordUntilItCanBeRead) {
  const struct {
    const char* pszFunction;
    const char* pszLine;
  } cases[] = {{"HBA_GetAdapterPortAttributes", "ERROR calling GetAdapterPortAttributes"},
               {"HBA_GetAdapterAttributes", "ERROR calling GetAdapterAtrributes"}};
  json adapters = json::array();
  for (const auto& c : cases) {
    json adapter = Adapter(c.pszFunction, kGuid);
    // The count of 1 limits the fault to the first call, so the second attempt at the end of the
    // loop can succeed.
    adapter["hba"]["faults"] = {{c.pszFunction, {{"status", 1}, {"count", 1}}}};
    adapters.push_back(adapter);
  }
  UseAdapters(adapters);
  // The clock is not advanced in this test, so the second read falls within the same period and
  // succeeds only if the failure was not cached.
  TestClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszFunction);
    CTovFcoeHBA& hba = MakeHBA(c.pszFunction);
    TOV_FCOE_HBA record;
    EXPECT_FALSE(hba.GetHBA(record));
    EXPECT_TRUE(Traced(c.pszLine));
    EXPECT_EQ(Narrow(record.strAdapterName), "");
    EXPECT_FALSE(TracedPart("Bus number")) << "the PCI location is not looked up";
    // A record that never came is asked for again at once.
    EXPECT_EQ(Narrow(Record(hba).strAdapterName), c.pszFunction);
  }
}

// The location packs the bus into bits 16-23, the device into bits 11-15 and the function into
// bits 8-10. For 0000:05:03.1 that is 0x50000 + 0x1800 + 0x100 = 0x51900. The other bits belong to
// the caller and must keep what they held.
TEST_F(HbaRecordTest, PciLocationComesFromTheDeviceLink) {
  // All bits set, so that a field overwritten with 0 can be told from one that was left alone: an
  // unreadable bus clears bits 16-23, an unreadable device leaves bits 8-15 set.
  constexpr DWORD kUnset = 0xFFFFFFFFu;
  const struct {
    const char* pszBusName;  // "" = no device link; below pci0000:00
    DWORD dwBefore;
    DWORD dwAfter;
    std::vector<std::string> vecLines;
  } cases[] = {
      {"0000:05:03.1",
       0,
       (5u << 16) | (3u << 11) | (1u << 8),
       {"Bus number : 5", "Device number : 3", "Function number : 1"}},
      {"0000:ff:1f.7",
       0,
       (255u << 16) | (31u << 11) | (7u << 8),
       {"Bus number : 255", "Device number : 31", "Function number : 7"}},
      // The bus is unreadable: 0 is stored, the device and function still are.
      {"0000:zz:03.1",
       kUnset,
       0xFF0000FFu | (3u << 11) | (1u << 8),
       {"CTovFcoeHBA::GetPCISlotInfo - Failed to get the bus number", "Bus number : 0", "Device number : 3"}},
      // The device is unreadable: bits 8-15 keep what they held.
      {"0000:05:xx.1",
       kUnset,
       0xFF05FFFFu,
       {"Bus number : 5", "CTovFcoeHBA::GetPCISlotInfo - Failed to get the device number"}},
      {"",
       kUnset,
       0xFF00FFFFu,
       {"CTovFcoeHBA::GetPCISlotInfo - Failed to get the bus number", "Bus number : 0",
        "CTovFcoeHBA::GetPCISlotInfo - Failed to get the device number"}},
      {"1-1:1.0", 0, 0, {"CTovFcoeHBA::GetPCISlotInfo - Failed to get the device number"}},
      // A virtio NIC: its PCI function is above the virtio device it links.
      {"0000:07:03.2/virtio0", 0, (7u << 16) | (3u << 11) | (2u << 8), {"Bus number : 7", "Device number : 3"}},
  };
  json adapters = json::array();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string strName = "eth" + std::to_string(i);
    // The case number is the last digit of the GUID, which keeps the GUIDs distinct and well
    // formed for up to ten cases.
    const std::string strGuid = "{00000000-0000-0000-0000-00000000000" + std::to_string(i) + "}";
    adapters.push_back(Adapter(strName, strGuid));
    AddNetDevice(strName, cases[i].pszBusName, strGuid);
  }
  UseAdapters(adapters);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].pszBusName);
    CTovFcoeHBA& hba = MakeHBA("eth" + std::to_string(i));
    TOV_PCI_LOCATION location;
    // An arbitrary value that GetPCISlotInfo must not touch.
    location.dwReserved = 77;
    location.dwLocation = cases[i].dwBefore;
    hba.GetPCISlotInfo(location);
    EXPECT_EQ(location.dwLocation, cases[i].dwAfter) << std::hex << location.dwLocation;
    EXPECT_EQ(location.dwReserved, 77u);
    for (const std::string& strLine : cases[i].vecLines) {
      EXPECT_TRUE(Traced(strLine)) << strLine;
    }
  }
}

// Three ways to end without a device: a GUID no device carries, an adapter without a GUID, and
// properties that cannot be read. In each the location must keep its value.
TEST_F(HbaRecordTest, PciLocationStaysUnchangedWithoutAMatchingDevice) {
  json noMatch = Adapter("nomatch", kGuid);
  json noGuid = Adapter("noguid", "");
  json noProperties = Adapter("noprops", kGuid);
  noProperties["hba"]["faults"] = {{"KAVEL_GetFCAndNICProperties", {{"status", 1}}}};
  UseAdapters(json::array({noMatch, noGuid, noProperties}));
  AddNetDevice("eth0", "0000:05:03.1", "{11111111-2222-3333-4444-555555555555}");
  AddNetDevice("eth1", "0000:06:00.0", "");
  // A device whose id is empty must not match a properties text without a GUID.
  CTovRegKey key;
  ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE,
                         L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\eth1",
                         true, false));
  ASSERT_TRUE(key.SetValue(L"NetCfgInstanceId", CTovString(L""), false));
  key.Close();
  for (const char* pszAdapter : {"nomatch", "noguid", "noprops"}) {
    SCOPED_TRACE(pszAdapter);
    CTovFcoeHBA& hba = MakeHBA(pszAdapter);
    TOV_PCI_LOCATION location;
    // A pattern with bits set in every byte, so that clearing or writing any field would change
    // it.
    location.dwLocation = 0x12345678u;
    hba.GetPCISlotInfo(location);
    EXPECT_EQ(location.dwLocation, 0x12345678u);
    // The bus number is traced even when it cannot be read, so the missing line shows that no
    // device was examined at all.
    EXPECT_FALSE(TracedPart("Bus number"));
    // Checks both directions at once: the line must be there for "noprops" and must be missing for
    // the other two.
    EXPECT_EQ(Traced("Unable to retrieve properties from HBAAPI"), std::string(pszAdapter) == "noprops");
  }
}

}  // namespace
}  // namespace hbatest
