// End to end: the installed-path check of the agent's first GetFcoeAgent,
// against the real library, a real key store and the real loader.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "FcoeAgent/FcoeAgentIntf.h"
#include "FcoeAgent/TovRegKey.h"
#include "platform/NamedMutex.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wide.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kTov2 = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2";
constexpr const wchar_t* kAgentKey = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\FcoeAgnt";
constexpr const char* kNotRegistered = "CTovFcoeAgentWin::Initialize() - no InstalledDir registered for FcoeAgnt";
constexpr const char* kOtherPath = "CTovFcoeAgentWin::Initialize() - not loaded from the registered path ";

using testsupport::Wide;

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

// The agent object exists once per process and the library may stay mapped
// after dlclose, so each scenario plays the host in a child process of its
// own. The child records what it saw, one character per observation, in a
// file the test reads afterwards.
class AgentEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = testsupport::MakeTempDir("agent-entry");
    setenv("TOV_REGISTRY", (m_dir / "store.db").c_str(), 1);
    // The vendor library's mutex of this test only, not the machine's.
    setenv("TOV_MUTEX_NAMESPACE", m_dir.filename().c_str(), 1);
    // The trace goes to the folder the TOV2 key names.
    SetString(kTov2, L"InstalledDir", m_dir.string());
  }

  void TearDown() override {
    unlink(tov::platform::NamedMutexObjectName(L"Global\\CHBAAPINTMUT").c_str());
    unsetenv("TOV_MUTEX_NAMESPACE");
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  // Runs fnHost in a child process; returns what it recorded.
  std::string AsHost(const std::function<void(AgentEntryTest&)>& fnHost) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      m_record.open(m_dir / "observed.txt");
      void* hAgent = dlopen(FCOEAGENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
      m_pfnGetFcoeAgent =
          hAgent != nullptr ? reinterpret_cast<PFN_GetFcoeAgent>(dlsym(hAgent, "GetFcoeAgent")) : nullptr;
      if (m_pfnGetFcoeAgent == nullptr) {
        m_record << "load failed: " << dlerror();
      } else {
        fnHost(*this);
      }
      m_record.close();
      _exit(0);
    }
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "host process failed";
    std::ifstream in(m_dir / "observed.txt");
    std::string strObserved;
    std::getline(in, strObserved);
    return strObserved;
  }

  // The host side, reached from the scenarios' lambdas.
 public:
  // In the host: calls GetFcoeAgent and records null ('0') or an agent ('1').
  CTovFcoeAgentIntf* Call() {
    CTovFcoeAgentIntf* pAgent = m_pfnGetFcoeAgent();
    m_record << (pAgent != nullptr ? '1' : '0');
    return pAgent;
  }

  void Record(char c) { m_record << c; }

 protected:
  std::string Trace() const {
    std::ifstream in(m_dir / "FcoeAgnt.txt");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path m_dir;
  std::ofstream m_record;
  PFN_GetFcoeAgent m_pfnGetFcoeAgent = nullptr;
};

TEST_F(AgentEntryTest, UnregisteredAgentIsRefusedAndRetried) {
  std::string strSeen = AsHost([](AgentEntryTest& host) {
    host.Call();
    host.Call();
    // Registered while loaded: the next call passes the check.
    SetString(kAgentKey, L"InstalledDir", FCOEAGENT_LIBRARY);
    host.Call();
  });
  EXPECT_EQ(strSeen.substr(0, 2), "00");
  std::string strTrace = Trace();
  EXPECT_EQ(Count(strTrace, kNotRegistered), 2u) << "the lookup is made again on each call\n" << strTrace;
  EXPECT_EQ(Count(strTrace, kOtherPath), 0u);
  EXPECT_EQ(Count(strTrace, "Already initialized"), 0u);
}

TEST_F(AgentEntryTest, AgentLoadedFromAnotherPathIsRefusedAndRetried) {
  // The same library file name in another folder, never loaded.
  fs::path copy = m_dir / "installed" / fs::path(FCOEAGENT_LIBRARY).filename();
  fs::create_directories(copy.parent_path());
  fs::copy_file(FCOEAGENT_LIBRARY, copy);
  SetString(kAgentKey, L"InstalledDir", copy.string());
  std::string strSeen = AsHost([&copy](AgentEntryTest& host) {
    host.Call();
    host.Call();
    // The check must not have loaded the registered library.
    host.Record(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr ? 'n' : 'L');
  });
  EXPECT_EQ(strSeen, "00n");
  EXPECT_EQ(Count(Trace(), std::string(kOtherPath) + copy.string()), 2u) << Trace();
}

TEST_F(AgentEntryTest, RegisteredPathPassesTheCheck) {
  SetString(kAgentKey, L"InstalledDir", FCOEAGENT_LIBRARY);
  std::string strSeen = AsHost([](AgentEntryTest& host) {
    CTovFcoeAgentIntf* pFirst = host.Call();
    CTovFcoeAgentIntf* pSecond = host.Call();
    host.Record(pFirst == nullptr || pFirst == pSecond ? 's' : 'd');
  });
  // Past the check the agent counts as initialised even when a later
  // dependency (the core agent) was missing, so the second call hands it out.
  ASSERT_EQ(strSeen.size(), 3u) << strSeen;
  EXPECT_EQ(strSeen.substr(1), "1s");
  std::string strTrace = Trace();
  EXPECT_EQ(Count(strTrace, kNotRegistered), 0u) << strTrace;
  EXPECT_EQ(Count(strTrace, kOtherPath), 0u) << strTrace;
  EXPECT_EQ(Count(strTrace, "CTovFcoeAgentWin::Initialize() - Already initialized"), 1u);
}

// The agent's constructor opens its scope before it configures the trace:
// the scope still counts, so the trace starts with the constructor's EXIT
// line at tier 1, and the first call's lines are at tier 1 as well.
TEST_F(AgentEntryTest, TraceStartsWithTheConstructorsExitLine) {
  AsHost([](AgentEntryTest& host) { host.Call(); });
  std::istringstream trace(Trace());
  std::string strFirst;
  std::string strSecond;
  std::getline(trace, strFirst);
  std::getline(trace, strSecond);
  EXPECT_NE(strFirst.find("\tTIER 1\t\tEXIT:  CTovFcoeAgentWin::CTovFcoeAgentWin"), std::string::npos) << strFirst;
  EXPECT_NE(strSecond.find("\tTIER 1\t\tENTRY:  CTovFcoeAgentWin::Initialize"), std::string::npos) << strSecond;
}

}  // namespace
