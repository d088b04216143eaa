// CTovTraceScope before the process's trace is configured, and once it was
// configured off. The process's trace object starts unconfigured here (no
// global test environment configures it).
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FcoeAgent/TovAgentTypes.h"
#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "tests/common/TestSupport.h"

namespace {

using tov::test::TempDir;

// "TIER n|message" for each line of the file.
std::vector<std::string> TieredLines(const std::filesystem::path& file) {
  std::vector<std::string> vecOut;
  for (const std::string& strLine : tov::test::ReadLines(file)) {
    const size_t nTier = strLine.find("TIER ") + 5;
    vecOut.push_back(strLine.substr(nTier, strLine.find('\t', nTier) - nTier) + "|" + tov::test::Message(strLine));
  }
  return vecOut;
}

// As the agent's constructor does: its scope is opened first and the trace
// configured inside it. The scope counts the tier from the start, and its
// EXIT line is written once tracing is on.
TEST(TovTraceScopeOff, ScopesOpenedBeforeConfigurationCountAndEndWithTheirExitLine) {
  ASSERT_FALSE(g_TovDebug.IsConfigured());
  const TempDir dir;
  tov::test::SetEnv("TMPDIR", dir.Path().string());
  const DWORD dwBase = g_TovDebug.m_dwTier;
  {
    CTovTraceScope early(L"K::Early");
    EXPECT_EQ(g_TovDebug.m_dwTier, dwBase + 1);
    ASSERT_EQ(g_TovDebug.Configure(L"TESTS", L"early.txt", 3, 0, 0, L""), 0);
    CTovTraceScope inner(L"K::Inner");
  }
  EXPECT_EQ(g_TovDebug.m_dwTier, dwBase);
  const std::string strOuter = std::to_string(dwBase + 1);
  const std::string strInner = std::to_string(dwBase + 2);
  EXPECT_EQ(TieredLines(dir.Path() / "early.txt"), (std::vector<std::string>{
                                                       strInner + "|ENTRY:  K::Inner",
                                                       strInner + "|EXIT:  K::Inner",
                                                       strOuter + "|EXIT:  K::Early",
                                                   }));
}

// Once the trace was configured off, a scope does nothing, the tier
// included, however it is left; one that counted before still uncounts.
TEST(TovTraceScopeOff, ScopesDoNothingOnceConfiguredOff) {
  const DWORD dwBase = g_TovDebug.m_dwTier;
  std::optional<CTovTraceScope> before(std::in_place, L"K::Before");
  EXPECT_EQ(g_TovDebug.Configure(L"TESTS", L"off.txt", 0, 0, 0, L""), -1);
  EXPECT_EQ(g_TovDebug.m_dwTier, dwBase + 1);
  {
    bool bResult = true;
    int nResult = 0;
    TOV_RESULT res{0, 0};
    CTovTraceScope plain(L"K::Plain");
    CTovTraceScope withBool(L"K::Bool", &bResult);
    CTovTraceScope withInt(L"K::Int", &nResult);
    CTovTraceScope withResult(L"K::Result", &res);
    EXPECT_EQ(g_TovDebug.m_dwTier, dwBase + 1);
  }
  try {
    CTovTraceScope trace(L"K::Throws");
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(g_TovDebug.m_dwTier, dwBase + 1);
  before.reset();
  EXPECT_EQ(g_TovDebug.m_dwTier, dwBase);
}

}  // namespace
