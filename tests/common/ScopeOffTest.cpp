// CTovTraceScope while the process's trace is off (never configured): a
// scope does nothing, the tier included, however it is left.
#include <gtest/gtest.h>

#include <stdexcept>

#include "FcoeAgent/TovAgentTypes.h"
#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"

namespace {

TEST(TovTraceScopeOff, ScopesLeaveTheTierAsItWas) {
  ASSERT_EQ(g_TovDebug.GetCurrentLogLevel(), 0u);
  const DWORD dwBase = g_TovDebug.m_dwTier;
  {
    bool bResult = true;
    int nResult = 0;
    TOV_RESULT res{0, 0};
    CTovTraceScope plain(L"K::Plain");
    CTovTraceScope withBool(L"K::Bool", &bResult);
    CTovTraceScope withInt(L"K::Int", &nResult);
    CTovTraceScope withResult(L"K::Result", &res);
    EXPECT_EQ(g_TovDebug.m_dwTier, dwBase);
  }
  try {
    CTovTraceScope trace(L"K::Throws");
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(g_TovDebug.m_dwTier, dwBase);
}

}  // namespace
