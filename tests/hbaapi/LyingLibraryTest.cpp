// A library that reports more entries than the buffer holds, with success:
// the agent takes it as a list that did not fit, reads no entry past the
// capacity it gave and says so in the trace.
#include <cstring>
#include <functional>
#include <vector>

#include "tests/hbaapi/HbaApiTestSupport.h"

namespace hbaapitest {
namespace {

class LyingLibraryTest : public HbaApiTest {
 protected:
  HBA_HANDLE Bind() {
    EXPECT_TRUE(m_hba.InitHBAAPIMod());
    wchar_t szName[CHBAAPIInt::kAdapterNameChars] = {};
    EXPECT_TRUE(m_hba.InitHBAAPIMod(L"\\DEVICE\\eth2", true, szName));
    HBA_HANDLE h = 0;
    EXPECT_TRUE(m_hba.GetAdapterHandle(szName, &h));
    TraceFile::Instance().Mark();
    return h;
  }
  void TearDown() override {
    m_hba.DeInitHBAAPIMod();
    unsetenv("LYING_COUNT");
    HbaApiTest::TearDown();
  }
  CHBAAPIInt m_hba;
};

TEST_F(LyingLibraryTest, SuccessBeyondTheCapacityIsAListThatDidNotFit) {
  const HBA_HANDLE h = Bind();
  struct Case {
    const char* pszName;
    std::function<bool(void*, bool&, DWORD&)> fnCall;
  };
  const Case aCases[] = {
      {"CHBAAPIInt::GetTargetList",
       [&](void* p, bool& b, DWORD& n) { return m_hba.GetTargetList(h, static_cast<KAVEL_TARGET_LIST*>(p), b, n); }},
      {"CHBAAPIInt::GetVLANList",
       [&](void* p, bool& b, DWORD& n) { return m_hba.GetVLANList(h, static_cast<KAVEL_VLAN_LIST*>(p), b, n); }},
      {"CHBAAPIInt::GetTargetsInfo",
       [&](void* p, bool& b, DWORD& n) {
         return m_hba.GetTargetsInfo(h, static_cast<HBA_FCPTARGETMAPPING*>(p), b, n);
       }},
      {"CHBAAPIInt::GetPorts",
       [&](void* p, bool& b, DWORD& n) {
         const bool bResult = m_hba.GetPorts(h, static_cast<KAVEL_PORT_LIST*>(p), n);
         b = n != 0;  // its way of saying "more data"
         return bResult;
       }},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszName);
    // Room for two entries of the largest kind, and more behind them.
    std::vector<std::uint64_t> vec((8 + 4 * sizeof(HBA_FCPSCSIENTRY)) / 8, 0);
    *reinterpret_cast<HBA_UINT32*>(vec.data()) = 2;
    bool bMore = false;
    DWORD dwCount = 0;
    EXPECT_FALSE(c.fnCall(vec.data(), bMore, dwCount));
    EXPECT_TRUE(bMore);
    EXPECT_EQ(dwCount, 1000u) << "the count to read the list again with";
    EXPECT_EQ(*reinterpret_cast<HBA_UINT32*>(vec.data()), 2u) << "the list's own count stays inside the buffer";
    EXPECT_TRUE(
        Traced(std::string(c.pszName) + " the library reported 1000 entries for a list of 2 - the list did not fit"));
  }
}

TEST_F(LyingLibraryTest, PortCountBeyondAnIntegerFailsCleanly) {
  const HBA_HANDLE h = Bind();
  setenv("LYING_COUNT", "0x80000000", 1);
  EXPECT_EQ(m_hba.GetPortsCount(h), 0);
  EXPECT_TRUE(Traced("CHBAAPIInt::GetVportCount the library reported 2147483648 ports - not usable"));
  setenv("LYING_COUNT", "40", 1);
  EXPECT_EQ(m_hba.GetPortsCount(h), 40);
}

}  // namespace
}  // namespace hbaapitest
