// The testbed core agent on its own: what the agent's tests rely on.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "FcoeAgent/TovCoreAgentPvt.h"
#include "tests/support/TempDir.h"

namespace {

// Loads the built libCoreAgnt.so afresh for each test and calls it through the interface pointer
// its exported GetCoreAgentPvt returns. The tests steer the library through environment variables:
// the state directory, the topology file, the lock timeout and the operations that should throw.
// Those variables belong to the whole process and outlast a test, so SetUp puts the common ones
// back before loading. The cases then check adapter listing and records, the lock between two
// threads, and injected exceptions. This helper turns an unset variable into an empty string,
// since building a std::string from null is undefined.
std::string FromEnv(const char* pszName) {
  const char* psz = std::getenv(pszName);
  return psz != nullptr ? psz : "";
}

class CoreAgentSim : public testing::Test {
 protected:
  // The environment is set before dlopen so that it is in place however early the library reads
  // it. Clearing COREAGENT_THROW keeps the names set by ThrowsFromExactlyTheOperationsNamed out of
  // later tests.
  void SetUp() override {
    setenv("COREAGENT_STATE_DIR", m_strState.c_str(), 1);
    setenv("KAVELHAPI_TOPOLOGY", (FromEnv("FCOEAGENT_SOURCE_DIR") + "/tests/coreagent/two_adapters.json").c_str(), 1);
    unsetenv("COREAGENT_THROW");
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can explain it, rather than at
    // a later call.
    m_hLibrary =
        dlopen((FromEnv("FCOEAGENT_BUILD_DIR") + "/testbed/coreagent/libCoreAgnt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_hLibrary, nullptr) << dlerror();
    auto pfnGet = reinterpret_cast<PFN_GetCoreAgentPvt>(dlsym(m_hLibrary, "GetCoreAgentPvt"));
    ASSERT_NE(pfnGet, nullptr);
    m_pCore = pfnGet();
    ASSERT_NE(m_pCore, nullptr);
  }
  void TearDown() override {
    // googletest runs TearDown even after a fatal failure in SetUp, so the handle may still be
    // null.
    if (m_hLibrary != nullptr) dlclose(m_hLibrary);
  }

  testsupport::TempDir m_state{"coreagent-sim"};
  // Initialised from m_state, so it must stay declared after it.
  const std::string m_strState = m_state.Path().string();
  void* m_hLibrary = nullptr;
  // Obtained from the library and not deleted here; its code lives in the module, so it must not
  // be used after dlclose.
  CTovCoreAgentPvt* m_pCore = nullptr;
  TOV_LOCK_INFO m_lockInfo{7, 0, 0};
};

TEST_F(CoreAgentSim, ListsTheTopologysAdaptersInOrderWithTheirFcoeCapability) {
  std::vector<CTovString> vecAdapters;
  TOV_RESULT result = m_pCore->EnumerateAdapters(&vecAdapters, &m_lockInfo);
  EXPECT_EQ(result.ulErrCode, 0u);
  std::vector<std::wstring> vecNames;
  for (const auto& str : vecAdapters) vecNames.push_back(str.Str());
  EXPECT_EQ(vecNames, (std::vector<std::wstring>{L"eth2", L"eth3", L"eth4"}));
  // eth3 is listed but lacks the capability, eth9 is not in the topology, and ETH2 shows that
  // names match case-sensitively.
  const std::pair<const wchar_t*, bool> aExpected[] = {
      {L"eth2", true}, {L"eth3", false}, {L"eth4", true}, {L"eth9", false}, {L"ETH2", false}};
  for (const auto& [pszName, bFcoe] : aExpected) {
    CTovString strName(pszName);
    EXPECT_EQ(m_pCore->IsFcoeAdapter(&strName), bFcoe) << testing::PrintToString(std::wstring(pszName));
  }
}

TEST_F(CoreAgentSim, FillsTheAdapterRecordFromItsCoreSection) {
  TOV_ADAPTER_INFO info;
  EXPECT_EQ(m_pCore->GetAdapterInfo(CTovString(L"eth2"), &info, false).ulErrCode, 0u);
  EXPECT_EQ(info.strAdapterInstance.Str(), L"PCI\\VEN_8086&DEV_10FB\\0001");
  EXPECT_EQ(info.strDisplayName.Str(), L"Kavel CNA Port 0");
  EXPECT_EQ(info.strPciLocation.Str(), L"0000:03:00.0");
  // Fatal on purpose: the checks below index element 1.
  ASSERT_EQ(info.vecCapabilities.size(), 2u);
  EXPECT_EQ(info.vecCapabilities[1]->ullCapability, 2u);
  EXPECT_EQ(info.vecCapabilities[1]->strName.Str(), L"DCB");

  // A fresh record, so the emptiness checks show that a failed lookup filled nothing in.
  TOV_ADAPTER_INFO unknown;
  EXPECT_NE(m_pCore->GetAdapterInfo(CTovString(L"eth9"), &unknown, false).ulErrCode, 0u);
  EXPECT_TRUE(unknown.strAdapterInstance.IsEmpty());
  EXPECT_TRUE(unknown.vecCapabilities.empty());
}

TEST_F(CoreAgentSim, AnUnreadableTopologyIsAnEnumerationError) {
  // Changed after the library is loaded, so the test also relies on the path being read no earlier
  // than the enumeration.
  setenv("KAVELHAPI_TOPOLOGY", (m_strState + "/missing.json").c_str(), 1);
  std::vector<CTovString> vecAdapters;
  EXPECT_NE(m_pCore->EnumerateAdapters(&vecAdapters, &m_lockInfo).ulErrCode, 0u);
  EXPECT_TRUE(vecAdapters.empty());
}

TEST_F(CoreAgentSim, TheLockKeepsOutASecondHolderUntilReleased) {
  // Bounds the wait of the second holder, which would otherwise depend on the library's default.
  setenv("COREAGENT_LOCK_TIMEOUT_MS", "200", 1);
  bool bLocked = false;
  ASSERT_EQ(m_pCore->StartLock(&m_lockInfo, &bLocked).ulErrCode, 0u);
  ASSERT_TRUE(bLocked);
  // A second holder in another thread waits and is refused.
  auto second = std::async(std::launch::async, [this] {
    bool bSecond = false;
    TOV_RESULT result = m_pCore->StartLock(&m_lockInfo, &bSecond);
    return std::make_pair(result.ulErrCode, bSecond);
  });
  // get() waits for the thread to finish, so the refusal is settled while the first holder still
  // has the lock. 1460 is 0x5b4, the timeout code the end-to-end test sees.
  EXPECT_EQ(second.get(), std::make_pair(std::uint32_t{1460}, false));
  EXPECT_EQ(m_pCore->DoneLock(&m_lockInfo).ulErrCode, 0u);
  EXPECT_EQ(m_pCore->DoneLock(&m_lockInfo).ulErrCode, 288u);  // not held any more
  // Reset so that the true below can come only from the new StartLock.
  bLocked = false;
  EXPECT_EQ(m_pCore->StartLock(&m_lockInfo, &bLocked).ulErrCode, 0u);
  EXPECT_TRUE(bLocked);
  EXPECT_EQ(m_pCore->DoneLock(&m_lockInfo).ulErrCode, 0u);
  unsetenv("COREAGENT_LOCK_TIMEOUT_MS");
}

TEST_F(CoreAgentSim, ThrowsFromExactlyTheOperationsNamed) {
  // The value is a comma-separated list, and operations not on it must keep working.
  setenv("COREAGENT_THROW", "GetAdapterInfo,IsFcoeAdapter", 1);
  std::vector<CTovString> vecAdapters;
  TOV_ADAPTER_INFO info;
  CTovString strName(L"eth2");
  bool bLocked = false;
  EXPECT_NO_THROW(m_pCore->WaitForApplyDone(&m_lockInfo));
  EXPECT_NO_THROW(m_pCore->EnumerateAdapters(&vecAdapters, &m_lockInfo));
  EXPECT_THROW(m_pCore->GetAdapterInfo(strName, &info, false), std::runtime_error);
  EXPECT_THROW(m_pCore->IsFcoeAdapter(&strName), std::runtime_error);
  // Taken before DoneLock because releasing a lock that is not held returns an error.
  EXPECT_NO_THROW(m_pCore->StartLock(&m_lockInfo, &bLocked));
  EXPECT_NO_THROW(m_pCore->DoneLock(&m_lockInfo));
}

}  // namespace
