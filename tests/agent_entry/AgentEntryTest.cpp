// End to end: the installed-path check of the agent's first GetFcoeAgent,
// against the real library, a real key store and the real loader.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "FcoeAgent/FcoeAgentIntf.h"
#include "FcoeAgent/TovRegKey.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kTov2 = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2";
constexpr const wchar_t* kAgentKey = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\FcoeAgnt";
constexpr const char* kNotRegistered = "CTovFcoeAgentWin::Initialize() - no InstalledDir registered for FcoeAgnt";
constexpr const char* kOtherPath = "CTovFcoeAgentWin::Initialize() - not loaded from the registered path ";

std::wstring Wide(const std::string& str) { return std::wstring(str.begin(), str.end()); }

void SetString(const wchar_t* pszKey, const wchar_t* pszName, const std::string& strValue) {
  CTovRegKey key;
  ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, pszKey, true, false));
  ASSERT_TRUE(key.SetValue(pszName, CTovString(Wide(strValue).c_str()), false));
}

size_t Count(const std::string& strText, const std::string& strPart) {
  size_t nCount = 0;
  for (size_t n = strText.find(strPart); n != std::string::npos; n = strText.find(strPart, n + 1)) ++nCount;
  return nCount;
}

class AgentEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string strTemplate = (fs::temp_directory_path() / "agent-entry-XXXXXX").string();
    ASSERT_NE(mkdtemp(strTemplate.data()), nullptr);
    m_dir = strTemplate;
    setenv("TOV_REGISTRY", (m_dir / "store.db").c_str(), 1);
    // The trace goes to the folder the TOV2 key names.
    SetString(kTov2, L"InstalledDir", m_dir.string());
  }

  void TearDown() override {
    if (m_hAgent != nullptr) dlclose(m_hAgent);
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  // Loads the agent as a host would and resolves its one export.
  void LoadAgent() {
    m_hAgent = dlopen(FCOEAGENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_hAgent, nullptr) << dlerror();
    m_pfnGetFcoeAgent = reinterpret_cast<PFN_GetFcoeAgent>(dlsym(m_hAgent, "GetFcoeAgent"));
    ASSERT_NE(m_pfnGetFcoeAgent, nullptr);
  }

  std::string Trace() const {
    std::ifstream in(m_dir / "FcoeAgnt.txt");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path m_dir;
  void* m_hAgent = nullptr;
  PFN_GetFcoeAgent m_pfnGetFcoeAgent = nullptr;
};

TEST_F(AgentEntryTest, UnregisteredAgentIsRefusedAndRetried) {
  LoadAgent();
  EXPECT_EQ(m_pfnGetFcoeAgent(), nullptr);
  EXPECT_EQ(m_pfnGetFcoeAgent(), nullptr);
  std::string strTrace = Trace();
  EXPECT_EQ(Count(strTrace, kNotRegistered), 2u) << "the lookup is made again on each call\n" << strTrace;
  EXPECT_EQ(Count(strTrace, "Already initialized"), 0u);

  // Registered now, while loaded: the next call passes the check.
  SetString(kAgentKey, L"InstalledDir", FCOEAGENT_LIBRARY);
  m_pfnGetFcoeAgent();
  strTrace = Trace();
  EXPECT_EQ(Count(strTrace, kNotRegistered), 2u);
  EXPECT_EQ(Count(strTrace, kOtherPath), 0u);
}

TEST_F(AgentEntryTest, AgentLoadedFromAnotherPathIsRefusedAndRetried) {
  // The same library file name in another folder, never loaded.
  fs::path copy = m_dir / "installed" / fs::path(FCOEAGENT_LIBRARY).filename();
  fs::create_directories(copy.parent_path());
  fs::copy_file(FCOEAGENT_LIBRARY, copy);
  SetString(kAgentKey, L"InstalledDir", copy.string());
  LoadAgent();
  EXPECT_EQ(m_pfnGetFcoeAgent(), nullptr);
  EXPECT_EQ(m_pfnGetFcoeAgent(), nullptr);
  EXPECT_EQ(Count(Trace(), std::string(kOtherPath) + copy.string()), 2u) << Trace();
  EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the check must not load the library";
}

TEST_F(AgentEntryTest, RegisteredPathPassesTheCheck) {
  SetString(kAgentKey, L"InstalledDir", FCOEAGENT_LIBRARY);
  LoadAgent();
  CTovFcoeAgentIntf* pFirst = m_pfnGetFcoeAgent();
  CTovFcoeAgentIntf* pSecond = m_pfnGetFcoeAgent();
  std::string strTrace = Trace();
  EXPECT_EQ(Count(strTrace, kNotRegistered), 0u) << strTrace;
  EXPECT_EQ(Count(strTrace, kOtherPath), 0u) << strTrace;
  // Past the check the agent counts as initialised even when a later
  // dependency (the core agent) was missing, so the second call hands it out.
  EXPECT_NE(pSecond, nullptr);
  if (pFirst != nullptr) {
    EXPECT_EQ(pFirst, pSecond);
  }
  EXPECT_EQ(Count(strTrace, "CTovFcoeAgentWin::Initialize() - Already initialized"), 1u);
}

}  // namespace
