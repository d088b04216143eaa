// SCSI answers of the simulated targets, as the agent's target and LUN
// objects decode them (SPC INQUIRY data, SBC READ CAPACITY parameter data).
#include <cstdint>
#include <cstring>

#include "tests/kavelhapi/SimFixture.h"

namespace {

const HBA_WWN kSmallTarget = Wwn("50:00:00:00:00:00:00:01");  // LUN 0: 64 MiB, 512-byte blocks
const HBA_WWN kHugeTarget = Wwn("50:00:00:00:00:00:00:02");   // LUN 3: 2^33 blocks of 512 bytes
const HBA_WWN kPhysicalPort = Wwn("20:00:00:1B:21:00:00:01");

// The FCP LUN field of a LUN below 256 (peripheral addressing), wire order.
HBA_UINT64 FcpLun(uint8_t bLun) {
  // LUN 3 becomes the bytes 00 03 00 00 00 00 00 00. Copying the bytes keeps this wire order on
  // any host, whereas a shifted integer would depend on the host's byte order.
  uint8_t ab[8] = {0, bLun, 0, 0, 0, 0, 0, 0};
  HBA_UINT64 ull;
  std::memcpy(&ull, ab, sizeof ull);
  return ull;
}

// Combines the bytes from the most significant down: 00 00 02 00 gives 512. With nBytes above 8
// the leading bytes would be shifted out.
uint64_t BigEndian(const uint8_t* p, int nBytes) {
  uint64_t v = 0;
  for (int i = 0; i < nBytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// The two arguments after the LUN select the data: 0, 0 asks for standard INQUIRY data, and 1,
// 0x80 for the vital product data page with the unit serial number.
TEST_F(SimTest, InquiryGivesStandardDataAndUnitSerialNumber) {
  const HBA_HANDLE h = Open();
  uint8_t abRsp[260] = {}, abSense[260] = {};
  ASSERT_EQ(
      Api().table.ScsiInquiryHandler(h, kSmallTarget, FcpLun(0), 0, 0, abRsp, sizeof abRsp, abSense, sizeof abSense),
      HBA_STATUS_OK);
  EXPECT_EQ(abRsp[0], 0x00);  // direct-access block device
  // Vendor and product are fixed fields of 8 and 16 characters, padded with spaces and without a
  // terminator, so the strings are built with explicit lengths.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(abRsp + 8), 8), "KAVEL   ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(abRsp + 16), 16), "VirtualDisk     ");

  // Cleared so that the serial number page cannot pass on bytes left by the first answer.
  std::memset(abRsp, 0, sizeof abRsp);
  ASSERT_EQ(
      Api().table.ScsiInquiryHandler(h, kSmallTarget, FcpLun(0), 1, 0x80, abRsp, sizeof abRsp, abSense, sizeof abSense),
      HBA_STATUS_OK);
  EXPECT_EQ(abRsp[1], 0x80);
  // Byte 3 is the page length and serves as the string length below, so a wrong value stops the
  // test before it is used.
  ASSERT_EQ(abRsp[3], 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(abRsp + 4), abRsp[3]), "SN-SMALL");
}

// Three failures at different levels: a rejected request is a SCSI status with sense data, a
// missing LUN is a successful INQUIRY with a special first byte, and an unknown target WWN is an
// HBA error.
TEST_F(SimTest, InquiryErrorsFollowScsiRules) {
  const HBA_HANDLE h = Open();
  uint8_t abRsp[64] = {}, abSense[32] = {};
  // An unsupported VPD page is CHECK CONDITION, ILLEGAL REQUEST, INVALID FIELD IN CDB.
  EXPECT_EQ(
      Api().table.ScsiInquiryHandler(h, kSmallTarget, FcpLun(0), 1, 0x83, abRsp, sizeof abRsp, abSense, sizeof abSense),
      HBA_STATUS_SCSI_CHECK_CONDITION);
  // Fixed-format sense data: the response code is in byte 0, the sense key in byte 2 and the
  // additional sense code in byte 12.
  EXPECT_EQ(abSense[0], 0x70);
  EXPECT_EQ(abSense[2], 0x05);
  EXPECT_EQ(abSense[12], 0x24);
  // Standard INQUIRY of a LUN the target does not have: qualifier 011b.
  EXPECT_EQ(
      Api().table.ScsiInquiryHandler(h, kSmallTarget, FcpLun(9), 0, 0, abRsp, sizeof abRsp, abSense, sizeof abSense),
      HBA_STATUS_OK);
  // Qualifier 011b in the top three bits is 0x60, and device type 0x1F fills the low five;
  // together they give 0x7F.
  EXPECT_EQ(abRsp[0], 0x7F);
  EXPECT_EQ(Api().table.ScsiInquiryHandler(h, Wwn("50:00:00:00:00:00:00:99"), FcpLun(0), 0, 0, abRsp, sizeof abRsp,
                                           abSense, sizeof abSense),
            HBA_STATUS_ERROR_ILLEGAL_WWN);
}

// The 10-byte command has 32 bits for the last block address. A larger LUN answers with all bits
// set, which tells the caller to ask again with the 16-byte command.
TEST_F(SimTest, ReadCapacityTenOverflowsToSixteenForHugeLuns) {
  const HBA_HANDLE h = Open();
  uint8_t abRsp[32] = {}, abSense[32] = {};
  // Both sizes go in as the room available and come back as the bytes written.
  HBA_UINT32 dwRsp = sizeof abRsp, dwSense = sizeof abSense;
  ASSERT_EQ(Api().table.ScsiReadCapacityV2Handler(h, kPhysicalPort, kSmallTarget, FcpLun(0), abRsp, &dwRsp, nullptr,
                                                  abSense, &dwSense),
            HBA_STATUS_OK);
  EXPECT_EQ(dwRsp, 8u);
  EXPECT_EQ(dwSense, 0u);
  // 64 MiB in blocks of 512 bytes is 131072 blocks, so the last address is 131071.
  EXPECT_EQ(BigEndian(abRsp, 4), (64u << 20) / 512 - 1);  // last LBA
  EXPECT_EQ(BigEndian(abRsp + 4, 4), 512u);

  // The first call replaced the sizes with 8 and 0; without this the second call would be offered
  // no room for sense data.
  dwRsp = sizeof abRsp;
  dwSense = sizeof abSense;
  ASSERT_EQ(Api().table.ScsiReadCapacityV2Handler(h, kPhysicalPort, kHugeTarget, FcpLun(3), abRsp, &dwRsp, nullptr,
                                                  abSense, &dwSense),
            HBA_STATUS_OK);
  EXPECT_EQ(BigEndian(abRsp, 4), 0xFFFFFFFFu);

  std::memset(abRsp, 0, sizeof abRsp);
  ASSERT_EQ(Api().ReadCapacity16(h, kHugeTarget, FcpLun(3), abRsp, sizeof abRsp, abSense, sizeof abSense),
            HBA_STATUS_OK);
  // The longer answer has an 8-byte address followed by the block length, so 2^33 blocks give
  // 8589934591 here and 512 at offset 8.
  EXPECT_EQ(BigEndian(abRsp, 8), (uint64_t{1} << 33) - 1);
  EXPECT_EQ(BigEndian(abRsp + 8, 4), 512u);
  // Unlike INQUIRY, a capacity request for a LUN that the target does not have fails with an HBA
  // error.
  EXPECT_EQ(Api().ReadCapacity16(h, kHugeTarget, FcpLun(0), abRsp, sizeof abRsp, abSense, sizeof abSense),
            HBA_STATUS_ERROR_INVALID_LUN);
}

// The fault covers the first two calls; the third must return the normal answer without a reload.
TEST_F(SimTest, CheckConditionFaultAnswersWithSenseForTheFirstCalls) {
  UseAdapterFault("HBA_ScsiReadCapacityV2", {{"checkCondition", 2}});
  const HBA_HANDLE h = Open();
  std::vector<HBA_STATUS> seen;
  for (int i = 0; i < 3; ++i) {
    uint8_t abRsp[8] = {}, abSense[32] = {};
    HBA_UINT32 dwRsp = sizeof abRsp, dwSense = sizeof abSense;
    // Preset to a value that neither branch expects, so the check for 0x00 shows that the status
    // byte is also written on success.
    HBA_UINT8 bScsi = 0xEE;
    seen.push_back(Api().table.ScsiReadCapacityV2Handler(h, kPhysicalPort, kSmallTarget, FcpLun(0), abRsp, &dwRsp,
                                                         &bScsi, abSense, &dwSense));
    if (seen.back() == HBA_STATUS_SCSI_CHECK_CONDITION) {
      EXPECT_EQ(bScsi, 0x02);
      // A check condition returns no capacity data, so the response size drops from 8 to 0, while
      // the sense size becomes the 18 bytes of fixed-format sense data.
      EXPECT_EQ(dwRsp, 0u);
      EXPECT_EQ(dwSense, 18u);
      EXPECT_EQ(abSense[2], 0x06);  // UNIT ATTENTION
      EXPECT_EQ(abSense[12], 0x29);
    } else {
      EXPECT_EQ(bScsi, 0x00);
    }
  }
  // 9 is HBA_STATUS_SCSI_CHECK_CONDITION. The failing calls are included in the call count below.
  EXPECT_EQ(seen, (std::vector<HBA_STATUS>{9, 9, 0}));
  EXPECT_EQ(Api().CallCount("HBA_ScsiReadCapacityV2"), 3u);
}

TEST_F(SimTest, MappingEntriesIdentifyTargetAndLun) {
  const HBA_HANDLE h = Open();
  std::vector<unsigned char> buf(offsetof(HBA_FCPTARGETMAPPING, entry) + 3 * sizeof(HBA_FCPSCSIENTRY), 0);
  auto* pMap = reinterpret_cast<HBA_FCPTARGETMAPPING*>(buf.data());
  // The count is the capacity on input, so it has to be set before the call; the buffer was sized
  // for the same three entries.
  pMap->NumberOfEntries = 3;
  ASSERT_EQ(Api().table.GetFcpTargetMappingHandler(h, pMap), HBA_STATUS_OK);
  const HBA_FCPSCSIENTRY* e = pMap->entry;
  EXPECT_EQ(WwnText(e[1].FcpId.PortWWN), WwnText(kHugeTarget));
  // The same LUN appears twice: as the plain number 3 for the operating system and as the
  // eight-byte wire field that FcpLun builds.
  EXPECT_EQ(e[1].ScsiId.ScsiOSLun, 3u);
  EXPECT_EQ(e[1].FcpId.FcpLun, FcpLun(3));
  EXPECT_EQ(e[1].ScsiId.ScsiTargetNumber, 1u);

  // The entry's identifiers are those of the target list entry.
  auto targets = MakeList<KAVEL_TARGET_LIST, KAVEL_TARGET_ENTRY>(5);
  auto* pTargets = reinterpret_cast<KAVEL_TARGET_LIST*>(targets.data());
  ASSERT_EQ(Api().TargetList(h, pTargets), HBA_STATUS_OK);
  const KAVEL_TARGET_ENTRY* pEntries = pTargets->Entries;
  // Index 1 is used in both lists although they differ in length, 3 mappings against 5 targets;
  // the comparison depends on the fixture's order.
  const KAVEL_TARGET_ENTRY& t = pEntries[1];
  EXPECT_EQ(t.dwFcId, e[1].FcpId.FcId);
  EXPECT_EQ(t.wScsiBusNumber, e[1].ScsiId.ScsiBusNumber);
  EXPECT_EQ(t.wScsiTargetNumber, e[1].ScsiId.ScsiTargetNumber);
}
