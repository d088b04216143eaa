// The index of the library's last walk: lookups of targets and LUNs, and
// that one walk serves every call of a cache period, so a command to every
// LUN reads the tree once, not once per LUN.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "linux/kavelhapi/FcValues.h"
#include "linux/kavelhapi/MachineIndex.h"
#include "tests/linux/LinuxTestTree.h"

namespace fcoetest {
namespace {

using namespace kavel::linuxlib;

constexpr const char* kAdapter = "kavel-eth0.1002";
constexpr std::uint64_t kArray = 0x500601603ea01101ull;
constexpr std::uint64_t kTape = 0x21000024ff4c0010ull;
constexpr std::uint64_t kVport0 = 0x2001001b21aabbccull;
constexpr std::uint64_t kVport1 = 0x2002001b21aabbccull;

HBA_WWN Wwn(std::uint64_t ull) {
  HBA_WWN wwn{};
  for (int i = 0; i < 8; ++i) wwn.wwn[i] = static_cast<HBA_UINT8>(ull >> (56 - 8 * i));
  return wwn;
}

// The cache period of the trees the fixture makes, set before they are.
class IndexTest : public NpivTreeTest {
 protected:
  void UsePeriod(const char* pszMs) {
    setenv("KAVELHAPI_CACHE_MS", pszMs, 1);
    m_spTree = std::make_unique<CSysfsTree>();
    unsetenv("KAVELHAPI_CACHE_MS");
    m_spMachine = std::make_unique<CFcMachine>(*m_spTree);
    m_spIndex = std::make_unique<CMachineIndex>(*m_spMachine);
  }

  std::unique_ptr<CSysfsTree> m_spTree;
  std::unique_ptr<CFcMachine> m_spMachine;
  std::unique_ptr<CMachineIndex> m_spIndex;
};

TEST_F(IndexTest, FindsATargetThroughTheLocalPortAskedForAndItsLunsByNumber) {
  // The array's port is seen through the first virtual port too.
  linux_tree::TargetLayout again;
  again.ullWwpn = kArray;
  again.ullWwnn = 0x50060160bea01101ull;
  again.dwFcId = 0x010203;
  again.luns = {{7, 1ull << 30, 512, "ArrayOne", "SER-A7"}};
  m_tree.AddTarget(m_host.nVport0, again);
  UsePeriod("3600000");
  const auto spAdapter = m_spIndex->AdapterWithTargets(kAdapter);
  ASSERT_TRUE(spAdapter);

  const HBA_WWN wwnZero{};
  const HBA_WWN wwnVport0 = Wwn(kVport0);
  const HBA_WWN wwnVport1 = Wwn(kVport1);
  struct Case {
    std::uint64_t ullTarget;
    const HBA_WWN* pLocal;
    std::optional<size_t> port;  // the local port the target is found through
    std::vector<std::uint64_t> present, absent;
  };
  const Case cases[] = {
      {kArray, nullptr, 0, {0, 1, 2}, {3, 7}}, {kArray, &wwnZero, 0, {0, 1, 2}, {3, 7}},
      {kArray, &wwnVport0, 1, {7}, {0, 1}},    {kArray, &wwnVport1, std::nullopt, {}, {}},
      {kTape, nullptr, 1, {0, 5}, {1, 4}},     {0x500601603ea01199ull, nullptr, std::nullopt, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.ullTarget << " through "
                                    << (c.pLocal ? WwnValue(*c.pLocal) : 0xFFFFull));
    const FcTarget* pTarget = FindTarget(*spAdapter, Wwn(c.ullTarget), c.pLocal);
    ASSERT_EQ(pTarget != nullptr, c.port.has_value());
    if (pTarget == nullptr) continue;
    EXPECT_EQ(pTarget->nPort, *c.port);
    EXPECT_EQ(WwnValue(pTarget->wwnPort), c.ullTarget);
    for (std::uint64_t ull : c.present) {
      const FcLun* pLun = FindLun(*pTarget, FcpLunOf(ull));
      ASSERT_NE(pLun, nullptr) << "LUN " << ull;
      EXPECT_EQ(pLun->ullLun, ull);
    }
    for (std::uint64_t ull : c.absent) EXPECT_EQ(FindLun(*pTarget, FcpLunOf(ull)), nullptr) << "LUN " << ull;
  }
  EXPECT_FALSE(m_spIndex->Adapter("kavel-eth9"));
  EXPECT_FALSE(m_spIndex->AdapterWithTargets("kavel-eth9"));
}

// What a host does that sends a command to every LUN: the adapter, target
// and LUN of each command, looked up afresh.
TEST_F(IndexTest, OneWalkServesEveryCallOfThePeriodUntilTheCacheIsEmptied) {
  UsePeriod("3600000");
  const auto spFirst = m_spIndex->AdapterWithTargets(kAdapter);
  ASSERT_TRUE(spFirst);
  const std::uint64_t ullServed = m_spTree->ServedCount();
  size_t nLuns = 0;
  for (const FcTarget& target : spFirst->targets) {
    for (const FcLun& lun : target.luns) {
      const auto spAdapter = m_spIndex->AdapterWithTargets(kAdapter);
      ASSERT_EQ(spAdapter, spFirst);
      const FcTarget* pTarget = FindTarget(*spAdapter, target.wwnPort, &spAdapter->ports[target.nPort].wwnPort);
      ASSERT_NE(pTarget, nullptr);
      EXPECT_EQ(FindLun(*pTarget, FcpLunOf(lun.ullLun)), &lun);
      EXPECT_TRUE(m_spIndex->Adapter(kAdapter));
      ++nLuns;
    }
  }
  EXPECT_EQ(nLuns, 6u);
  EXPECT_EQ(m_spTree->ServedCount(), ullServed) << "the tree was read again within the period";

  // A LUN the kernel finds later shows once the cache is emptied (as
  // HBA_RefreshInformation and every write empty it).
  m_tree.AddLun(m_host.nPhysical, {9, 1ull << 30, 512, "ArrayOne", "SER-A9"});
  EXPECT_EQ(m_spIndex->AdapterWithTargets(kAdapter), spFirst);
  m_spTree->Invalidate();
  const auto spAfter = m_spIndex->AdapterWithTargets(kAdapter);
  ASSERT_TRUE(spAfter);
  ASSERT_FALSE(spAfter->targets.empty());
  EXPECT_NE(FindLun(spAfter->targets[0], FcpLunOf(9)), nullptr);
  EXPECT_EQ(FindLun(spFirst->targets[0], FcpLunOf(9)), nullptr) << "what a caller holds never changes";
}

TEST_F(IndexTest, WithoutACachePeriodEveryCallWalksAgain) {
  UsePeriod("0");
  const auto spFirst = m_spIndex->AdapterWithTargets(kAdapter);
  ASSERT_TRUE(spFirst);
  m_tree.AddLun(m_host.nPhysical, {9, 1ull << 30, 512, "ArrayOne", "SER-A9"});
  const auto spSecond = m_spIndex->AdapterWithTargets(kAdapter);
  ASSERT_TRUE(spSecond);
  EXPECT_NE(spSecond, spFirst);
  EXPECT_NE(FindLun(spSecond->targets[0], FcpLunOf(9)), nullptr);
}

}  // namespace
}  // namespace fcoetest
