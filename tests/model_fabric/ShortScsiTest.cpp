// SCSI answers shorter than the fields the agent reads: each missing value
// reads "Not available" and nothing past the data is taken for a value.
// Runs against ShortScsiLibrary (see there why it is not the simulator).
#include "tests/model_fabric/FabricFixture.h"

namespace fabrictest {
namespace {

class ShortScsiTest : public FabricTest {};

TEST_F(ShortScsiTest, MissingFieldsReadNotAvailable) {
  Build("{}");
  std::vector<std::shared_ptr<CTovFcoeTarget>> vecTargets;
  ASSERT_TRUE(Fabric(0).GetTargets(vecTargets));
  ASSERT_EQ(vecTargets.size(), 1u);
  const TOV_FCOE_TARGET target = Record(*vecTargets[0]);
  EXPECT_EQ(Narrow(target.strVendorId), "SHORTVND");
  EXPECT_EQ(Narrow(target.strProductId), Text(1152));
  EXPECT_EQ(Narrow(target.strSerialNumber), "SER42");

  std::vector<std::shared_ptr<CTovFcoeLUN>> vecLUNs;
  ASSERT_TRUE(vecTargets[0]->GetLUNs(vecLUNs));
  ASSERT_EQ(vecLUNs.size(), 2u);
  const TOV_FCOE_LUN partial = Record(*vecLUNs[0]);
  EXPECT_EQ(Narrow(partial.strVendorId), "SHORTVND");
  EXPECT_EQ(Narrow(partial.strProductId), Text(1152));
  EXPECT_EQ(Narrow(partial.strSerialNumber), "SER42");
  // The address came, the block length did not: no size at all.
  EXPECT_EQ(partial.ullCapacity, 0u);
  EXPECT_EQ(partial.ullBlockSize, 0u);
  EXPECT_EQ(Narrow(partial.strCapacity), Text(1152));
  EXPECT_EQ(Narrow(partial.strBlockSize), Text(1152));

  const TOV_FCOE_LUN empty = Record(*vecLUNs[1]);
  EXPECT_EQ(Narrow(empty.strLUN), "1");
  for (const CTovString* pText :
       {&empty.strVendorId, &empty.strProductId, &empty.strSerialNumber, &empty.strCapacity, &empty.strBlockSize}) {
    EXPECT_EQ(Narrow(*pText), Text(1152));
  }
}

}  // namespace
}  // namespace fabrictest
