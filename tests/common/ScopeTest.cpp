// CTovTraceScope: ENTRY/EXIT lines, watched results and tiers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "FcoeAgent/TovAgentTypes.h"
#include "FcoeAgent/TovTraceScope.h"
#include "tests/common/TestSupport.h"

namespace {

using tov::test::GlobalTrace;

// The environment has to be configured before a test calls Offset() or TieredLines(), since both
// read the trace file in its folder.
const auto* const g_pTrace = ::testing::AddGlobalTestEnvironment(new GlobalTrace);

// The lines added since the mark, as "TIER n|message".
std::vector<std::string> TieredLines(size_t nOffset) {
  std::vector<std::string> vecOut;
  // nOffset must be a file size taken earlier by Offset(); the file only grows here, so the rest
  // is what was written since.
  const std::string strNew = tov::test::ReadFile(GlobalTrace::TraceFile()).substr(nOffset);
  size_t nStart = 0;
  // Only text closed by a line feed counts as a line; an unfinished tail is dropped.
  for (size_t nEnd; (nEnd = strNew.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1) {
    const std::string strLine = strNew.substr(nStart, nEnd - nStart);
    const size_t nTier = strLine.find("TIER ");
    // The tier is the text between "TIER " (5 characters) and the next tab, so "TIER 2" followed
    // by a tab gives "2|" and then the message.
    vecOut.push_back(strLine.substr(nTier + 5, strLine.find('\t', nTier) - nTier - 5) + "|" +
                     tov::test::Message(strLine));
  }
  return vecOut;
}

size_t Offset() { return tov::test::ReadFile(GlobalTrace::TraceFile()).size(); }

bool Inner() {
  // Declared before the scope, so it is still alive when the scope's destructor reads it through
  // the pointer. It is true at entry and false at exit; the exit line must show the later value.
  bool bResult = true;
  CTovTraceScope trace(L"CTovFcoeHBA::Inner", &bResult);
  bResult = false;
  return bResult;
}

void Outer() {
  CTovTraceScope trace(L"CTovFcoeHBA::Outer");
  Inner();
}

// Tiers are compared relative to the starting value. From 0, Outer writes both its lines at 1 and
// Inner at 2, so the tier rises before ENTRY is written and falls after EXIT.
TEST(TovTraceScope, NestedScopesRaiseTheTierAndShowTheFinalResult) {
  const DWORD dwBase = g_TovDebug.m_dwTier;
  const size_t nOffset = Offset();
  Outer();
  const std::string strOuter = std::to_string(dwBase + 1);
  const std::string strInner = std::to_string(dwBase + 2);
  EXPECT_EQ(TieredLines(nOffset), (std::vector<std::string>{
                                      strOuter + "|ENTRY:  CTovFcoeHBA::Outer",
                                      strInner + "|ENTRY:  CTovFcoeHBA::Inner",
                                      strInner + "|EXIT:  CTovFcoeHBA::Inner, bReturn=false",
                                      strOuter + "|EXIT:  CTovFcoeHBA::Outer",
                                  }));
  EXPECT_EQ(g_TovDebug.m_dwTier, dwBase);
}

TEST(TovTraceScope, EveryWatchedKindHasItsExitLine) {
  const size_t nOffset = Offset();
  {
    int nResult = 0;
    TOV_RESULT res{0, 0};
    // A null watch pointer is allowed and gives an exit line without a result.
    bool* pbNone = nullptr;
    CTovTraceScope none(L"K::None", pbNone);
    CTovTraceScope withInt(L"K::Int", &nResult);
    CTovTraceScope withResult(L"K::Result", &res);
    nResult = -3;
    res.ulErrCode = 87;
  }
  std::vector<std::string> vecMessages;
  for (const std::string& strLine : TieredLines(nOffset)) vecMessages.push_back(strLine.substr(strLine.find('|') + 1));
  // Exits come in reverse order because the scopes are destroyed last to first.
  EXPECT_EQ(vecMessages, (std::vector<std::string>{"ENTRY:  K::None", "ENTRY:  K::Int", "ENTRY:  K::Result",
                                                   "EXIT:  K::Result, res.ulErrCode=87", "EXIT:  K::Int, nReturn=-3",
                                                   "EXIT:  K::None"}));
}

// Unwinding destroys the scope before the handler is entered, so both the exit line and the tier
// are settled by then.
TEST(TovTraceScope, ExitIsWrittenWhenAnExceptionLeavesTheScope) {
  const DWORD dwBase = g_TovDebug.m_dwTier;
  const size_t nOffset = Offset();
  try {
    CTovTraceScope trace(L"K::Throws");
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  const std::vector<std::string> vecLines = TieredLines(nOffset);
  ASSERT_EQ(vecLines.size(), 2u);
  EXPECT_NE(vecLines[1].find("EXIT:  K::Throws"), std::string::npos);
  EXPECT_EQ(g_TovDebug.m_dwTier, dwBase);
}

}  // namespace
