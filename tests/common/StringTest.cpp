// CTovString: values, comparisons, splitting, formatting and the built-in texts.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Src/TovFormat.h"
#include "FcoeAgent/TovString.h"

namespace {

// Reaches the va_list overload of FormatString. The result comes back through nResult, which has
// to stand before pszFormat because va_start needs the last named parameter.
std::wstring Formatted(int& nResult, const wchar_t* pszFormat, ...) {
  CTovString str;
  va_list args;
  va_start(args, pszFormat);
  nResult = str.FormatString(pszFormat, args);
  va_end(args);
  return str.Str();
}

// INT_MIN is the edge case: its magnitude does not fit an int, so a conversion that negates first
// would overflow. The constructor and the assignment are both checked.
TEST(TovString, IntegerTextCoversTheWholeRange) {
  const struct {
    int nValue;
    const wchar_t* pszText;
  } kCases[] = {{0, L"0"}, {-1, L"-1"}, {INT_MAX, L"2147483647"}, {INT_MIN, L"-2147483648"}};
  for (const auto& c : kCases) {
    const CTovString strBuilt(c.nValue);
    CTovString strAssigned(L"previous");
    strAssigned = c.nValue;
    EXPECT_EQ(strBuilt.Str(), c.pszText) << c.nValue;
    EXPECT_EQ(strAssigned.Str(), c.pszText) << c.nValue;
  }
}

TEST(TovString, CopiesStopAtTheFirstNulButWstringAssignmentKeepsIt) {
  CTovString strSource;
  // The explicit length 5 is needed; without it the literal would end at the embedded NUL.
  strSource = std::wstring(L"ab\0cd", 5);
  EXPECT_EQ(strSource.Length(), 5u);

  const CTovString strCopied(strSource);
  CTovString strAssigned;
  strAssigned = strSource;
  std::unique_ptr<CTovString> pHeap(strSource.Copy());
  // A move takes the same text and leaves its source empty.
  CTovString strMovedFrom = strSource;
  // The copy above already cut the text to "ab", so the embedded NUL is put back before each move.
  // Otherwise the moves would have nothing to cut.
  strMovedFrom = std::wstring(L"ab\0cd", 5);
  const CTovString strMoved(std::move(strMovedFrom));
  EXPECT_TRUE(strMovedFrom.IsEmpty());
  CTovString strMoveAssigned(L"previous");
  strMovedFrom = std::wstring(L"ab\0cd", 5);
  strMoveAssigned = std::move(strMovedFrom);
  EXPECT_TRUE(strMovedFrom.IsEmpty());
  for (const CTovString* p :
       std::initializer_list<const CTovString*>{&strCopied, &strAssigned, pHeap.get(), &strMoved, &strMoveAssigned}) {
    EXPECT_EQ(p->Str(), L"ab");
  }
}

// The caller owns what Copy() returns, hence the unique_ptr. Changing the copy in place and then
// assigning to it must leave the source's characters alone.
TEST(TovString, CopyIsIndependentOfItsSource) {
  CTovString strSource(L"FcoeAgnt");
  std::unique_ptr<CTovString> pCopy(strSource.Copy());
  pCopy->MakeUpper();
  *pCopy = *pCopy + CTovString(L"!");
  EXPECT_EQ(strSource.Str(), L"FcoeAgnt");
  EXPECT_EQ(pCopy->Str(), L"FCOEAGNT!");
}

TEST(TovString, SelfAssignmentFromItsOwnCharactersIsSafe) {
  CTovString str(L"eth2");
  // The pointer leads into the string's own storage, so the assignment must not clear or release
  // that storage before it has read the text.
  str = static_cast<const wchar_t*>(str);
  EXPECT_EQ(str.Str(), L"eth2");
}

// The casts select the character pointer overloads. Null behaves as empty text in construction, in
// assignment and in comparison.
TEST(TovString, NullTextGivesEmptyString) {
  CTovString str(static_cast<const wchar_t*>(nullptr));
  EXPECT_TRUE(str.IsEmpty());
  str = static_cast<const wchar_t*>(nullptr);
  EXPECT_TRUE(str == static_cast<const wchar_t*>(nullptr));
}

TEST(TovString, ComparisonsAndCase) {
  EXPECT_TRUE(CTovString(L"FcoeAgnt").CompareI(CTovString(L"FCOEAGNT")));
  EXPECT_FALSE(CTovString(L"FcoeAgnt").CompareI(CTovString(L"FcoeAgn")));
  EXPECT_FALSE(CTovString(L"FcoeAgnt") == CTovString(L"FCOEAGNT"));
  EXPECT_TRUE(CTovString(L"1") == L"1");

  // Only ASCII letters change case: the rule must not depend on a locale.
  CTovString str(L"Ab\u00e9Z9");
  str.MakeUpper();
  EXPECT_EQ(str.Str(), L"AB\u00e9Z9");
  str.MakeLower();
  EXPECT_EQ(str.Str(), L"ab\u00e9z9");

  // Use as a map key needs a consistent ordering: "eth1" sorts first although it was inserted
  // second, and looking up "eth3" finds the existing entry instead of adding a fourth.
  std::map<CTovString, int> mapByName{{CTovString(L"eth3"), 3}, {CTovString(L"eth1"), 1}};
  mapByName[CTovString(L"eth2")] = 2;
  EXPECT_EQ(mapByName.begin()->second, 1);
  EXPECT_EQ(mapByName.size(), 3u);
  EXPECT_EQ(mapByName[CTovString(L"eth3")], 3);
}

// A text with n separators gives n + 1 pieces, empty ones included: "a::b" gives three and "a:"
// gives two, the last one empty.
TEST(TovString, SplitKeepsEveryPieceInOrder) {
  const struct {
    const wchar_t* pszText;
    std::vector<std::wstring> vecPieces;
  } kCases[] = {
      {L"20:00:00:1B:21:AA:BB:CC", {L"20", L"00", L"00", L"1B", L"21", L"AA", L"BB", L"CC"}},
      {L"a::b", {L"a", L"", L"b"}},
      {L"a:", {L"a", L""}},
      {L"plain", {L"plain"}},
  };
  for (const auto& c : kCases) {
    std::vector<CTovString> vecOut;
    EXPECT_TRUE(CTovString(c.pszText).Split(':', vecOut)) << c.pszText;
    std::vector<std::wstring> vecText;
    for (const CTovString& s : vecOut) vecText.push_back(s.Str());
    EXPECT_EQ(vecText, c.vecPieces) << c.pszText;
  }
}

// Pieces are added behind what the vector already holds, 1 + 2 = 3 here. Empty text returns false
// and adds nothing, so callers cannot count on one empty piece.
TEST(TovString, SplitAppendsAndRejectsEmptyText) {
  std::vector<CTovString> vecOut{CTovString(L"kept")};
  EXPECT_TRUE(CTovString(L"x:y").Split(':', vecOut));
  ASSERT_EQ(vecOut.size(), 3u);
  EXPECT_EQ(vecOut[0].Str(), L"kept");
  EXPECT_FALSE(CTovString(L"").Split(':', vecOut));
  EXPECT_EQ(vecOut.size(), 3u);
}

TEST(TovString, FormatFollowsTheWindowsConventions) {
  const unsigned long long ullCounter = 0x1D2C3B4A59ull;
  int n = 0;
  // In a wide format %s and %c take wide arguments; the narrow ones need %S, %hs or %C, as checked
  // below.
  EXPECT_EQ(Formatted(n, L"%s|%c|%d", L"wide", L'\u00e9', -5), L"wide|\u00e9|-5");
  // I64 marks a 64-bit argument; the second value is the largest one, 2^64 - 1.
  EXPECT_EQ(Formatted(n, L"(%I64X) %I64u", ullCounter, 18446744073709551615ull), L"(1D2C3B4A59) 18446744073709551615");
  EXPECT_EQ(Formatted(n, L"%02.2d:%02.2d.%03.3d", 9, 5, 42), L"09:05.042");
  EXPECT_EQ(Formatted(n, L"%x %X %08x", 0x2a8u, 0xabu, 0x1fu), L"2a8 AB 0000001f");
  EXPECT_EQ(Formatted(n, L"%S|%hs|%C", "narrow", "also", 'z'), L"narrow|also|z");
  EXPECT_EQ(Formatted(n, L"%-6s|%5s|%ls|%ws", L"ab", L"cd", L"l", L"w"), L"ab    |   cd|l|w");
  // "l" means 32 bits as on Windows: a 32-bit argument prints correctly.
  EXPECT_EQ(Formatted(n, L"%ld %lu %lx", -7, 4000000000u, 0xBEEFu), L"-7 4000000000 beef");
  // 2.25 is exact in binary, so the tie rounds to the even digit and prints 2.2. The '*' takes 4
  // as the width for 7. The result is the length: 4 + 1 + 3 + 1 + 4 = 13.
  EXPECT_EQ(Formatted(n, L"100%% %.1f %*d", 2.25, 4, 7), L"100% 2.2    7");
  EXPECT_EQ(n, 13);
}

// Cut-off conversions, %n, positional arguments and unknown letters give a negative result.
// Starting from "previous" shows that a failure empties the string and does not keep the old text.
TEST(TovString, OddFormatsFailWithoutCrashing) {
  for (const wchar_t* pszFormat : {L"Failure: %l", L"%", L"abc %", L"%n", L"%1$d", L"%Z", L"%q", L"%I64"}) {
    CTovString str(L"previous");
    int nDummy = 0;
    EXPECT_LT(str.FormatString(pszFormat, 5, &nDummy), 0) << pszFormat;
    EXPECT_TRUE(str.IsEmpty()) << pszFormat;
    EXPECT_EQ(nDummy, 0) << pszFormat;
  }
  CTovString str;
  EXPECT_LT(str.FormatString(static_cast<const wchar_t*>(nullptr)), 0);
}

// The C library pads a width out in full on every try before it reports a
// buffer too small, so a huge width must be refused before it is asked.
TEST(TovString, HugeWidthsAndPrecisionsAreRefusedBeforeFormatting) {
  // Each format is tried on the translator and then through FormatString. The last width has 26
  // digits, more than an int can hold, so reading the digits must not wrap round to a small
  // number.
  std::wstring strTranslated;
  for (const wchar_t* pszFormat :
       {L"%99999999d", L"%999999999s", L"%.99999999f", L"%5.2097152d", L"%99999999999999999999999999x"}) {
    EXPECT_FALSE(tov::format::TranslateFormat(pszFormat, strTranslated)) << pszFormat;
    CTovString str(L"previous");
    EXPECT_LT(str.FormatString(pszFormat, 5), 0) << pszFormat;
    EXPECT_TRUE(str.IsEmpty()) << pszFormat;
  }
  struct StarCase {
    const wchar_t* pszFormat;
    int nCount;
  };
  // A '*' width is known only from the arguments, so the format text alone cannot reveal it. A
  // negative one means left-aligned with the same magnitude and is just as huge.
  for (const StarCase& c : {StarCase{L"%*d", 999999999}, StarCase{L"%*d", -999999999}, StarCase{L"%.*d", 99999999},
                            StarCase{L"%I64u %*s", 2097152}}) {
    CTovString str(L"previous");
    // The calls differ because variadic arguments must match the conversions in type and order:
    // the %I64u case passes a 64-bit value before the count.
    const int nResult = std::wstring(c.pszFormat).starts_with(L"%I64")
                            ? str.FormatString(c.pszFormat, 1ull, c.nCount, L"x")
                            : str.FormatString(c.pszFormat, c.nCount, 5);
    EXPECT_LT(nResult, 0) << c.pszFormat << " " << c.nCount;
    EXPECT_TRUE(str.IsEmpty()) << c.pszFormat;
  }
  // Widths within the cap still format, including a negative '*' (left-aligned)
  // and a negative precision (none).
  CTovString str;
  EXPECT_EQ(str.FormatString(L"%5000d", 7), 5000);
  // The pieces are "3", "ab " padded on the right to 3, and "42", with two bars: 1 + 1 + 3 + 1 + 2
  // = 8.
  EXPECT_EQ(str.FormatString(L"%I64u|%*s|%.*d", 3ull, -3, L"ab", -1, 42), 8);
  EXPECT_EQ(str.Str(), L"3|ab |42");
}

// 100000 characters plus two brackets must come out whole, not cut at some first buffer size.
TEST(TovString, FormatGrowsForLongText) {
  const std::wstring strLong(100000, L'x');
  CTovString str;
  EXPECT_EQ(str.FormatString(L"[%s]", strLong.c_str()), 100002);
  EXPECT_EQ(str.Str(), L"[" + strLong + L"]");
}

TEST(TovString, WwnTextHasTheFormThatValidatesAsWwn) {
  CTovString strFormat;
  ASSERT_GT(strFormat.LoadCommonResString(1112), 0);
  const unsigned char bytes[8] = {0x20, 0x00, 0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
  CTovString strWwn;
  // The bytes are widened to unsigned, the type a hex conversion expects; passed as they are they
  // would be promoted to int. 0x00 must print as "00" and 0x1B as "1B".
  strWwn.FormatString(strFormat, unsigned{bytes[0]}, unsigned{bytes[1]}, unsigned{bytes[2]}, unsigned{bytes[3]},
                      unsigned{bytes[4]}, unsigned{bytes[5]}, unsigned{bytes[6]}, unsigned{bytes[7]});
  EXPECT_EQ(strWwn.Str(), L"20:00:00:1B:21:AA:BB:CC");
}

// Both ranges include their last id. An unknown id returns 0 and empties the string, so old text
// cannot be mistaken for a loaded one.
TEST(TovString, EveryNamedTextExistsAndUnknownIdsAreEmpty) {
  std::vector<unsigned int> vecIds{1112, 1113, 1117, 1122, 1123, 1124, 2020};
  for (unsigned int id = 1142; id <= 1157; ++id) vecIds.push_back(id);
  for (unsigned int id = 1166; id <= 1179; ++id) vecIds.push_back(id);
  for (unsigned int id : vecIds) {
    CTovString str;
    EXPECT_GT(str.LoadCommonResString(id), 0) << id;
  }
  CTovString strGenerate;
  strGenerate.LoadCommonResString(1153);
  EXPECT_EQ(strGenerate.Str(), L"GENERATE");

  CTovString strUnknown(L"previous");
  EXPECT_EQ(strUnknown.LoadCommonResString(4242), 0);
  EXPECT_TRUE(strUnknown.IsEmpty());
}

}  // namespace
