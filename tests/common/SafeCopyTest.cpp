// Bounded copies: results, the emptied destination, no overrun, and the
// error lines that name the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Common/Src/TovSecure.h"
#include "tests/common/TestSupport.h"

namespace {

using tov::test::GlobalTrace;
using tov::test::TraceMark;

// Registering from a namespace-scope initializer happens before main, so SetUp has run before the
// first test. The order matters because TraceFile() dereferences the folder that SetUp creates.
const auto* const g_pTrace = ::testing::AddGlobalTestEnvironment(new GlobalTrace);

// Together with the line number 77 this must come back as "..\..\agent\Caller (77): " at the head
// of an error line, which shows that the caller's place is passed through.
const wchar_t* const kCaller = L"..\\..\\agent\\Caller";
constexpr const char* kHandlerLine = "TovSecureInvalidParameterHandler : ERROR";

// A buffer of nCapacity characters followed by guard characters that no
// call may touch.
struct GuardedBuffer {
  // Everything, the four extra characters included, starts as '#'. The initial text is copied with
  // its NUL, so it may hold at most nCapacity - 1 characters. With capacity 0 nothing is copied
  // and Data() points straight at the guard.
  explicit GuardedBuffer(size_t nCapacity, const wchar_t* pszInitial = L"")
      : m_nCapacity(nCapacity), m_vec(nCapacity + 4, L'#') {
    if (nCapacity != 0) std::copy(pszInitial, pszInitial + std::wcslen(pszInitial) + 1, m_vec.begin());
  }
  wchar_t* Data() { return m_vec.data(); }
  bool GuardIntact() const {
    return std::all_of(m_vec.begin() + static_cast<long>(m_nCapacity), m_vec.end(),
                       [](wchar_t c) { return c == L'#'; });
  }
  size_t m_nCapacity;
  std::vector<wchar_t> m_vec;
};

// The capacities sit on the boundary. "0123456789" needs 10 + 1 = 11 characters, so 11 succeeds
// and 10 fails; "abc" plus "def" needs 7, so 7 succeeds and 6 fails. The old text in the failing
// rows shows that the destination is emptied, not merely left alone.
TEST(TovSafeCopy, ResultsContentAndErrorLines) {
  const struct {
    const char* pszName;
    bool bCat;
    size_t nCapacity;
    const wchar_t* pszInitial;
    const wchar_t* pszSource;
    int nResult;
    const wchar_t* pszAfter;
    const char* pszErrorLine;  // the expected message, or nullptr
  } kCases[] = {
      {"fits with its NUL", false, 11, L"", L"0123456789", 0, L"0123456789", nullptr},
      {"one short", false, 10, L"old", L"0123456789", TOV_ERANGE, L"",
       "..\\..\\agent\\Caller (77): TovSafeCopy ERROR: strDestination size 0, or too small"},
      {"null source", false, 8, L"old", nullptr, TOV_EINVAL, L"",
       "..\\..\\agent\\Caller (77): TovSafeCopy ERROR: NULL == strSource"},
      {"capacity 0", false, 0, L"", L"x", TOV_EINVAL, nullptr,
       "..\\..\\agent\\Caller (77): TovSafeCopy ERROR: NULL == strSource"},
      {"cat fits", true, 7, L"abc", L"def", 0, L"abcdef", nullptr},
      {"cat one short", true, 6, L"abc", L"def", TOV_ERANGE, L"",
       "..\\..\\agent\\Caller (77): TovSafeCopy ERROR: strDestination size 0, or too small"},
      {"cat null source", true, 8, L"abc", nullptr, TOV_EINVAL, L"",
       "..\\..\\agent\\Caller (77): TovSafeCopy ERROR: NULL == strSource"},
      {"cat empty source", true, 4, L"abc", L"", 0, L"abc", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszName);
    GuardedBuffer buffer(c.nCapacity, c.nCapacity != 0 ? c.pszInitial : L"");
    // Taken right before the call, so that only lines this call writes are compared.
    const TraceMark mark(GlobalTrace::TraceFile());
    const int nResult = c.bCat ? TovSafeCat(kCaller, 77, buffer.Data(), c.nCapacity, c.pszSource)
                               : TovSafeCopy(kCaller, 77, buffer.Data(), c.nCapacity, c.pszSource);
    EXPECT_EQ(nResult, c.nResult);
    // The capacity 0 row has no content to compare: its buffer is all '#' without a NUL, and a
    // string comparison would run off its end.
    if (c.pszAfter != nullptr) {
      EXPECT_STREQ(buffer.Data(), c.pszAfter);
    }
    EXPECT_TRUE(buffer.GuardIntact());
    const std::vector<std::string> vecLines = mark.Messages();
    if (c.pszErrorLine == nullptr) {
      EXPECT_TRUE(vecLines.empty());
    } else {
      // The run-time style hook reports first, then the copy names its caller.
      EXPECT_EQ(vecLines, (std::vector<std::string>{kHandlerLine, c.pszErrorLine}));
    }
  }
}

// With no destination the error names TovSecure itself, not kCaller.
TEST(TovSafeCopy, NullDestinationNamesThisModule) {
  for (bool bCat : {false, true}) {
    const TraceMark mark(GlobalTrace::TraceFile());
    EXPECT_EQ(bCat ? TovSafeCat(kCaller, 5, nullptr, 10, L"x") : TovSafeCopy(kCaller, 5, nullptr, 10, L"x"),
              TOV_EINVAL);
    const std::vector<std::string> vecLines = mark.Messages();
    ASSERT_EQ(vecLines.size(), 2u);
    // rfind with position 0 is a prefix test. The prefix stops at the bracket, so the line number
    // in TovSecure may change freely.
    EXPECT_EQ(vecLines[1].rfind("..\\..\\Common\\Src\\TovSecure (", 0), 0u) << vecLines[1];
    EXPECT_NE(vecLines[1].find("): TovSafeCopy ERROR: NULL == strDestination"), std::string::npos);
  }
}

// Four 'z' fill the whole capacity and overwrite the NUL, so there is no end to append at. That
// counts as an invalid argument, not as a lack of room.
TEST(TovSafeCat, UnterminatedDestinationIsInvalidAndEmptied) {
  GuardedBuffer buffer(4);
  std::fill(buffer.m_vec.begin(), buffer.m_vec.begin() + 4, L'z');
  EXPECT_EQ(TovSafeCat(kCaller, 1, buffer.Data(), 4, L"a"), TOV_EINVAL);
  EXPECT_EQ(buffer.Data()[0], L'\0');
  EXPECT_TRUE(buffer.GuardIntact());
}

// Source and destination share storage: the first character appended lands on the source's own
// NUL, so a copy that runs until it meets a NUL would never stop. The result needs 3 + 3 + 1 = 7
// of the 16 characters.
TEST(TovSafeCat, AppendingAStringToItselfIsExact) {
  wchar_t sz[16] = L"abc";
  EXPECT_EQ(TovSafeCat(kCaller, 1, sz, 16, sz), 0);
  EXPECT_STREQ(sz, L"abcabc");
}

// These forms take the capacity from the array type. 260 characters and a NUL miss the
// 260-character array by one.
TEST(TovSafeCopy, FixedFormsAreTracedWithTheirResult) {
  wchar_t szSmall[260];
  wchar_t szLarge[1024] = L"dir";
  const std::wstring strTooLong(260, L'x');
  const TraceMark mark(GlobalTrace::TraceFile());
  EXPECT_EQ(TovSafeCopy(kCaller, 9, szSmall, strTooLong.c_str()), TOV_ERANGE);
  EXPECT_EQ(TovSafeCat(kCaller, 9, szLarge, L"/file"), 0);
  EXPECT_STREQ(szLarge, L"dir/file");
  const std::vector<std::string> vecLines = mark.Messages();
  // The failed copy accounts for indices 0 to 3, with its error lines between entry and exit; the
  // successful append adds only its own entry and exit.
  ASSERT_EQ(vecLines.size(), 6u);
  EXPECT_EQ(vecLines[0], "ENTRY:  TovSafeCopy");
  EXPECT_EQ(vecLines[3], "EXIT:  TovSafeCopy, nReturn=34");
  EXPECT_EQ(vecLines[4], "ENTRY:  TovSafeCat");
  EXPECT_EQ(vecLines[5], "EXIT:  TovSafeCat, nReturn=0");
}

// Each thread has its own buffer and "abc" always fits, so the handler installation is what the
// threads contend for.
TEST(TovSecure, HandlerIsInstalledOnceEvenWhenFirstCallsRace) {
  std::vector<std::thread> vecThreads;
  for (int i = 0; i < 8; ++i) {
    vecThreads.emplace_back([] {
      wchar_t sz[8];
      for (int j = 0; j < 100; ++j) TovSafeCopy(kCaller, 1, sz, 8, L"abc");
    });
  }
  for (std::thread& t : vecThreads) t.join();
  EXPECT_EQ(TovGetInvalidParameterHandler(), &TovSecureInvalidParameterHandler);
}

}  // namespace
