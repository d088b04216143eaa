// A refresh reads every target and LUN again, keeps the objects whose
// records read the same, and builds new ones for the rest.
#include "tests/model_fabric/FabricFixture.h"

namespace fabrictest {
namespace {

// One target on the physical port; the LUNs and the product are the test's.
std::string Machine(const std::string& strProduct, const std::string& strLUNs) {
  return R"({"adapters": [{"name": "eth2", "hba": {"name": "kavel-eth2",
    "port": {"wwpn": "20:00:00:1B:21:AA:BB:CC"},
    "targets": [{"wwpn": "50:06:01:60:3E:A0:11:01", "product": ")" +
         strProduct + R"(", "luns": [)" + strLUNs + "]}]}}]}";
}

class RefreshReuseTest : public FabricTest {
 protected:
  std::vector<std::shared_ptr<CTovFcoeTarget>> Targets() {
    std::vector<std::shared_ptr<CTovFcoeTarget>> vec;
    EXPECT_TRUE(Fabric(0).GetTargets(vec));
    return vec;
  }
  static std::vector<std::shared_ptr<CTovFcoeLUN>> LUNs(CTovFcoeTarget& target) {
    std::vector<std::shared_ptr<CTovFcoeLUN>> vec;
    EXPECT_TRUE(target.GetLUNs(vec));
    return vec;
  }
  // The vendor library answers from strJson from now on, under the handle
  // the objects hold.
  void Change(const std::string& strJson) {
    UseTopology(strJson);
    Sim::ChangeTopology();
    m_clock.Advance(CTovFcoePort::kTargetsPeriodMs + 1);
  }
};

TEST_F(RefreshReuseTest, UnchangedObjectsStayButTheirDataIsReadAgain) {
  const std::string strLUNs = R"({"lun": 0, "size": "64MiB"}, {"lun": 1, "size": "8GiB"})";
  Build(Machine("Array", strLUNs));
  const auto vecTargets = Targets();
  ASSERT_EQ(vecTargets.size(), 1u);
  const auto vecLUNs = LUNs(*vecTargets[0]);
  ASSERT_EQ(vecLUNs.size(), 2u);

  const auto ullInquiries = Sim::Calls("HBA_SendScsiInquiry");
  const auto ullCapacities = Sim::Calls("HBA_ScsiReadCapacityV2");
  Change(Machine("Array", strLUNs));
  const auto vecTargetsAgain = Targets();
  ASSERT_EQ(vecTargetsAgain.size(), 1u);
  EXPECT_EQ(vecTargetsAgain[0], vecTargets[0]);
  EXPECT_EQ(LUNs(*vecTargets[0]), vecLUNs);
  // Two INQUIRYs for the target's record and two per LUN; READ CAPACITY per
  // LUN: what the old objects hold was checked against the unit's answers.
  EXPECT_EQ(Sim::Calls("HBA_SendScsiInquiry") - ullInquiries, 2u + 2u * 2u);
  EXPECT_EQ(Sim::Calls("HBA_ScsiReadCapacityV2") - ullCapacities, 2u);
}

TEST_F(RefreshReuseTest, ChangedRemovedAndAddedLUNsShowAfterThePeriod) {
  Build(Machine("Array", R"({"lun": 0, "size": "64MiB"}, {"lun": 1, "size": "8GiB"}, {"lun": 2})"));
  const auto spTarget = Targets().at(0);
  const auto vecBefore = LUNs(*spTarget);
  ASSERT_EQ(vecBefore.size(), 3u);

  // LUN 1 grows, LUN 2 goes, LUN 5 comes.
  Change(Machine("Array", R"({"lun": 0, "size": "64MiB"}, {"lun": 1, "size": "16GiB"}, {"lun": 5, "size": "1GiB"})"));
  ASSERT_EQ(Targets().at(0), spTarget);
  const auto vecAfter = LUNs(*spTarget);
  ASSERT_EQ(vecAfter.size(), 3u);
  EXPECT_EQ(vecAfter[0], vecBefore[0]);
  EXPECT_NE(vecAfter[1], vecBefore[1]);
  const TOV_FCOE_LUN grown = Record(*vecAfter[1]);
  EXPECT_EQ(grown.ullCapacity, 16ull << 30);
  EXPECT_EQ(Narrow(grown.strCapacity), "16.00 GiB");
  EXPECT_EQ(Record(*vecBefore[1]).ullCapacity, 8ull << 30) << "a record handed out is never changed";
  EXPECT_EQ(Narrow(Record(*vecAfter[2]).strLUN), "5");
  EXPECT_EQ(Narrow(Record(*vecAfter[2]).strCapacity), "1.00 GiB");
}

// One answer changes and nothing else: the object that shows it is built
// anew, with the new answer; the others stay.
TEST_F(RefreshReuseTest, OneChangedAnswerRebuildsTheObjectThatShowsIt) {
  const std::string strBefore = R"({"lun": 0, "serial": "S0"}, {"lun": 1, "size": "8GiB"})";
  const struct {
    const char* pszCase;
    const char* pszLUNsAfter;
    bool bTargetKept;
    bool abLUNKept[2];
    ULONGLONG ullLUN1BlockSize;
    const char* pszTargetSerial;
  } cases[] = {
      // The same capacity in larger blocks.
      {"LUN 1's block size",
       R"({"lun": 0, "serial": "S0"}, {"lun": 1, "size": "8GiB", "blockSize": 4096})",
       true,
       {true, false},
       4096,
       "S0"},
      // LUN 0 answers the target's INQUIRYs too.
      {"LUN 0's serial number",
       R"({"lun": 0, "serial": "S0-new"}, {"lun": 1, "size": "8GiB"})",
       false,
       {false, false},
       512,
       "S0-new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    m_vecFabrics.clear();
    m_spHba.reset();
    Build(Machine("Array", strBefore));
    const auto spTarget = Targets().at(0);
    const auto vecLUNs = LUNs(*spTarget);
    ASSERT_EQ(vecLUNs.size(), 2u);

    Change(Machine("Array", c.pszLUNsAfter));
    const auto spAgain = Targets().at(0);
    EXPECT_EQ(spAgain == spTarget, c.bTargetKept);
    EXPECT_EQ(Narrow(Record(*spAgain).strSerialNumber), c.pszTargetSerial);
    const auto vecAgain = LUNs(*spAgain);
    ASSERT_EQ(vecAgain.size(), 2u);
    for (size_t i = 0; i < vecAgain.size(); ++i) {
      EXPECT_EQ(vecAgain[i] == vecLUNs[i], c.abLUNKept[i]) << "LUN " << i;
    }
    const TOV_FCOE_LUN lun1 = Record(*vecAgain[1]);
    EXPECT_EQ(lun1.ullCapacity, 8ull << 30);
    EXPECT_EQ(lun1.ullBlockSize, c.ullLUN1BlockSize);
  }
}

TEST_F(RefreshReuseTest, ATargetThatAnswersOtherwiseIsBuiltAnewWithItsLUNs) {
  Build(Machine("Array", R"({"lun": 0}, {"lun": 1})"));
  const auto spTarget = Targets().at(0);
  const auto vecLUNs = LUNs(*spTarget);

  // Another product behind the same port: the target's INQUIRY text and
  // every LUN's differ.
  Change(Machine("Other", R"({"lun": 0}, {"lun": 1})"));
  const auto spAgain = Targets().at(0);
  EXPECT_NE(spAgain, spTarget);
  EXPECT_EQ(Narrow(Record(*spAgain).strProductId), "Other           ");
  const auto vecAgain = LUNs(*spAgain);
  ASSERT_EQ(vecAgain.size(), 2u);
  for (size_t i = 0; i < vecAgain.size(); ++i) {
    EXPECT_NE(vecAgain[i], vecLUNs[i]);
    EXPECT_EQ(Narrow(Record(*vecAgain[i]).strProductId), "Other           ");
  }
}

TEST_F(RefreshReuseTest, AFailingReadIsNotHiddenByTheKeptRecord) {
  Build(Machine("Array", R"({"lun": 0, "size": "64MiB"})"));
  const auto spTarget = Targets().at(0);
  const auto spLUN = LUNs(*spTarget).at(0);
  ASSERT_EQ(Record(*spLUN).ullCapacity, 64ull << 20);

  // READ CAPACITY now fails: the LUN's capacity can no longer be shown.
  const std::string strFailing = R"({"adapters": [{"name": "eth2", "hba": {"name": "kavel-eth2",
    "port": {"wwpn": "20:00:00:1B:21:AA:BB:CC"},
    "targets": [{"wwpn": "50:06:01:60:3E:A0:11:01", "product": "Array", "luns": [{"lun": 0, "size": "64MiB"}]}],
    "faults": {"HBA_ScsiReadCapacityV2": {"status": 1}}}}]})";
  Change(strFailing);
  ASSERT_EQ(Targets().at(0), spTarget);
  const auto spAgain = LUNs(*spTarget).at(0);
  EXPECT_NE(spAgain, spLUN);
  const TOV_FCOE_LUN lun = Record(*spAgain);
  EXPECT_EQ(lun.ullCapacity, 0u);
  EXPECT_EQ(Narrow(lun.strCapacity), Text(1152));
}

}  // namespace
}  // namespace fabrictest
