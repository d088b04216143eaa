// The UTF-8 codec every layer uses, and the Windows-style contracts of the
// string class on top of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FcoeAgent/TovString.h"
#include "platform/Utf8.h"

namespace {

// Exercises UTF-8 conversion at two levels: the codec functions in tov::platform::utf8, and the
// two static CTovString conversions, reached mostly through a pair of thin wrappers. The codec
// test walks a table of byte sequences, decodes each one and takes the valid ones back to bytes,
// then feeds single values that have no encoding. The CTovString tests cover the calling
// convention: a length of -1 means NUL-terminated and counts the NUL in the result, a null
// destination of size 0 asks for the needed size, and 0 reports failure.
constexpr unsigned int kUtf8 = 65001;

// Passes zero flags and two null trailing pointers, the combination the conversion accepts;
// RejectsArgumentsOutsideTheContract calls CTovString directly to vary them.
int ToUtf8(const wchar_t* psz, int nLen, char* pDest, int nSize) {
  return CTovString::TovWideCharToMultiByte(kUtf8, 0, psz, nLen, pDest, nSize, nullptr, nullptr);
}
int FromUtf8(const char* psz, int nLen, wchar_t* pDest, int nSize) {
  return CTovString::TovMultiByteToWideChar(kUtf8, 0, psz, nLen, pDest, nSize);
}

namespace utf8 = tov::platform::utf8;

// Each edge of the strict form, both directions: the shortest and longest
// sequence of each length, the values around the surrogates and around
// U+10FFFF, overlong forms and sequences cut short.
TEST(Utf8Codec, AcceptsExactlyTheScalarValuesInTheirShortestForm) {
  const struct {
    std::string strBytes;
    std::wstring strWide;  // empty: the bytes are not valid UTF-8
  } kDecode[] = {
      {"\x7f", L"\x7f"},
      {"\xc2\x80", L"\x80"},
      {"\xdf\xbf", L"\x7ff"},
      {"\xe0\xa0\x80", L"\x800"},
      {"\xed\x9f\xbf", L"\xd7ff"},
      {"\xee\x80\x80", L"\xe000"},
      {"\xf0\x90\x80\x80", L"\U00010000"},
      {"\xf4\x8f\xbf\xbf", L"\U0010FFFF"},
      {"\xc1\xbf", L""},                  // overlong U+007F
      {"\xe0\x9f\xbf", L""},              // overlong U+07FF
      {"\xf0\x8f\xbf\xbf", L""},          // overlong U+FFFF
      {"\xed\xa0\x80", L""},              // U+D800, first surrogate
      {"\xed\xbf\xbf", L""},              // U+DFFF, last surrogate
      {"\xed\xa0\xbd\xed\xb8\x80", L""},  // a surrogate pair spelt out (CESU-8)
      {"\xf4\x90\x80\x80", L""},          // U+110000
      {"\xf8\x88\x80\x80\x80", L""},      // five-byte form
      {"\xc3", L""},                      // cut after the lead byte
      {"\xf0\x9f\x98", L""},              // cut in the last byte
      {"\xe2\x28\xa1", L""},              // continuation byte missing
  };
  for (const auto& c : kDecode) {
    std::wstring strWide;
    EXPECT_EQ(utf8::FromUtf8(c.strBytes, strWide), !c.strWide.empty()) << testing::PrintToString(c.strBytes);
    if (!c.strWide.empty()) {
      EXPECT_EQ(strWide, c.strWide);
      std::string strBack;
      EXPECT_TRUE(utf8::ToUtf8(strWide, strBack));
      EXPECT_EQ(strBack, c.strBytes);
      EXPECT_EQ(utf8::EncodedLength(strWide.data(), strWide.size()), static_cast<long long>(c.strBytes.size()));
    }
  }

  std::vector<std::uint32_t> vecNotScalar = {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu};
  if (sizeof(wchar_t) == 4) vecNotScalar.insert(vecNotScalar.end(), {0x110000u, 0xFFFFFFFFu});
  for (const auto ch : vecNotScalar) {
    const std::wstring strWide = {L'a', static_cast<wchar_t>(ch), L'b'};
    std::string strBytes;
    EXPECT_FALSE(utf8::IsScalarValue(static_cast<wchar_t>(ch))) << ch;
    EXPECT_FALSE(utf8::ToUtf8(strWide, strBytes)) << ch;
    EXPECT_EQ(utf8::EncodedLength(strWide.data(), strWide.size()), -1) << ch;
    strBytes.clear();
    EXPECT_TRUE(utf8::Encode(strWide.data(), strWide.size(), strBytes, true)) << ch;
    EXPECT_EQ(strBytes,
              "a\xef\xbf\xbd"
              "b")
        << ch;  // U+FFFD in its place
  }
}

// Surrogates are only ever text as a high one followed by a low one, and
// only where wchar_t is UTF-16 (Windows); everywhere else each half is
// refused (or replaced) on its own. The pair's own form is checked by the
// U+10000 and U+10FFFF rows above, which are pairs on Windows.
TEST(Utf8Codec, TakesSurrogatesOnlyAsAWholePairOfUtf16) {
  const bool bUtf16 = sizeof(wchar_t) == 2;
  const struct {
    std::vector<std::uint32_t> vecUnits;
    const char* pszReplaced;  // Encode with replacement; the units as UTF-8 when valid
    bool bValid;
  } kCases[] = {
      {{0xD83D, 0xDE00}, bUtf16 ? "\xf0\x9f\x98\x80" : "\xef\xbf\xbd\xef\xbf\xbd", bUtf16},
      {{0xDE00, 0xD83D}, "\xef\xbf\xbd\xef\xbf\xbd", false},  // the halves swapped
      {{0xD83D, 'x'}, "\xef\xbf\xbdx", false},                // high without its low
      {{'x', 0xD83D}, "x\xef\xbf\xbd", false},                // high at the very end
      {{0xD83D, 0xD83D, 0xDE00},
       bUtf16 ? "\xef\xbf\xbd\xf0\x9f\x98\x80" : "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
       false},
  };
  for (const auto& c : kCases) {
    std::wstring strWide;
    for (const std::uint32_t u : c.vecUnits) strWide.push_back(static_cast<wchar_t>(u));
    std::string strBytes;
    EXPECT_EQ(utf8::ToUtf8(strWide, strBytes), c.bValid) << c.pszReplaced;
    EXPECT_EQ(utf8::EncodedLength(strWide.data(), strWide.size()),
              c.bValid ? static_cast<long long>(std::strlen(c.pszReplaced)) : -1)
        << c.pszReplaced;
    strBytes.clear();
    EXPECT_TRUE(utf8::Encode(strWide.data(), strWide.size(), strBytes, true));
    EXPECT_EQ(strBytes, c.pszReplaced);
    if (c.bValid) {
      std::wstring strBack;
      EXPECT_TRUE(utf8::FromUtf8(strBytes, strBack));
      EXPECT_EQ(strBack, strWide);
    }
  }
}

TEST(TovUtf8, RoundTripOfEveryEncodedLength) {
  const struct {
    const wchar_t* pszWide;
    const char* pszUtf8;
  } kCases[] = {
      {L"eth2", "eth2"},
      {L"gr\u00fc\u00dfe",
       "gr\xc3\xbc\xc3\x9f"
       "e"},
      {L"\u20ac\uffff", "\xe2\x82\xac\xef\xbf\xbf"},
      {L"\U0001F600\U0010FFFF", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
      {L"", ""},
  };
  for (const auto& c : kCases) {
    // The +1 is the NUL that a length of -1 includes. The second case has 7 bytes of text and
    // gives 8, while its 5 characters give 6 in the other direction. The empty string gives 1,
    // which keeps it distinct from the failure value 0.
    const int nBytes = static_cast<int>(std::strlen(c.pszUtf8)) + 1;
    char szNarrow[260] = {};
    EXPECT_EQ(ToUtf8(c.pszWide, -1, nullptr, 0), nBytes) << c.pszUtf8;
    ASSERT_EQ(ToUtf8(c.pszWide, -1, szNarrow, 260), nBytes) << c.pszUtf8;
    EXPECT_STREQ(szNarrow, c.pszUtf8);

    const int nChars = static_cast<int>(std::wcslen(c.pszWide)) + 1;
    wchar_t szWide[260] = {};
    EXPECT_EQ(FromUtf8(c.pszUtf8, -1, nullptr, 0), nChars) << c.pszUtf8;
    ASSERT_EQ(FromUtf8(c.pszUtf8, -1, szWide, 260), nChars) << c.pszUtf8;
    EXPECT_STREQ(szWide, c.pszWide);
  }
}

TEST(TovUtf8, ExplicitLengthConvertsExactlyThatManyUnitsWithoutNul) {
  char sz[8];
  // The filler makes a stray terminator visible: after three converted characters, sz[3] must
  // still be '#'.
  std::memset(sz, '#', sizeof(sz));
  EXPECT_EQ(ToUtf8(L"abcdef", 3, sz, 8), 3);
  EXPECT_EQ(std::string(sz, 4), "abc#");

  wchar_t szWide[8];
  for (wchar_t& c : szWide) c = L'#';
  // The source length counts bytes, not characters: 2 covers C3 BC, which yields one character,
  // and the x after it stays unread.
  EXPECT_EQ(FromUtf8("\xc3\xbc"
                     "x",
                     2, szWide, 8),
            1);
  EXPECT_EQ(szWide[0], L'\u00fc');
  EXPECT_EQ(szWide[1], L'#');
  EXPECT_EQ(FromUtf8("abcdef", 3, szWide, 8), 3);
  EXPECT_EQ(std::wstring(szWide, 4), L"abc#");
}

TEST(TovUtf8, TooSmallDestinationFailsWithoutOverrun) {
  // The calls are told the buffer is one element shorter than it is, so the last element acts as a
  // guard that must keep its '#'.
  char sz[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(ToUtf8(L"abc", -1, sz, 3), 0);  // 4 bytes needed with the NUL
  EXPECT_EQ(sz[3], '#');
  wchar_t szWide[3] = {L'#', L'#', L'#'};
  // Six bytes decode to two characters, and the NUL makes three, one more than the size given.
  EXPECT_EQ(FromUtf8("\xe2\x82\xac\xe2\x82\xac", -1, szWide, 2), 0);
  EXPECT_EQ(szWide[2], L'#');
  wchar_t szAscii[4] = {L'#', L'#', L'#', L'#'};
  EXPECT_EQ(FromUtf8("abc", -1, szAscii, 3), 0);  // 4 characters needed with the NUL
  EXPECT_EQ(szAscii[3], L'#');
}

TEST(TovUtf8, InvalidInputFails) {
  const char* kBadUtf8[] = {
      "\xc0\x80",          // overlong NUL
      "\xe0\x80\xaf",      // overlong '/'
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xe2\x82",          // cut sequence
      "\x80",              // lone continuation byte
      "\xff",
  };
  for (const char* psz : kBadUtf8) {
    wchar_t szWide[16];
    EXPECT_EQ(FromUtf8(psz, -1, szWide, 16), 0) << psz;
    EXPECT_EQ(FromUtf8(psz, -1, nullptr, 0), 0) << psz;
  }
  std::vector<wchar_t> vecNotScalar = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF)};
  if (sizeof(wchar_t) == 4)
    vecNotScalar.insert(vecNotScalar.end(), {static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)});
  for (wchar_t ch : vecNotScalar) {
    const wchar_t szWide[2] = {ch, 0};
    char sz[16];
    EXPECT_EQ(ToUtf8(szWide, -1, sz, 16), 0) << static_cast<long>(ch);
  }
}

TEST(TovUtf8, RejectsArgumentsOutsideTheContract) {
  char sz[16];
  wchar_t szWide[16];
  const char cDefault = '?';
  int nUsedDefault = 0;
  // Each call here departs from a valid one in a single respect, so a 0 points at that argument:
  // code page, flags, default character, used-default flag, source, length, destination or size.
  EXPECT_EQ(CTovString::TovWideCharToMultiByte(1252, 0, L"a", -1, sz, 16, nullptr, nullptr), 0);
  EXPECT_EQ(CTovString::TovWideCharToMultiByte(kUtf8, 0x80, L"a", -1, sz, 16, nullptr, nullptr), 0);
  EXPECT_EQ(CTovString::TovWideCharToMultiByte(kUtf8, 0, L"a", -1, sz, 16, &cDefault, nullptr), 0);
  EXPECT_EQ(CTovString::TovWideCharToMultiByte(kUtf8, 0, L"a", -1, sz, 16, nullptr, &nUsedDefault), 0);
  EXPECT_EQ(ToUtf8(nullptr, -1, sz, 16), 0);
  EXPECT_EQ(ToUtf8(L"a", 0, sz, 16), 0);
  // -1 is the one negative length with a meaning; -2 must not be taken as NUL-terminated.
  EXPECT_EQ(ToUtf8(L"a", -2, sz, 16), 0);
  // A null destination is a size query when the size is 0; with 16 it is an error.
  EXPECT_EQ(ToUtf8(L"a", -1, nullptr, 16), 0);
  EXPECT_EQ(FromUtf8("a", -1, szWide, -1), 0);
  EXPECT_EQ(CTovString::TovMultiByteToWideChar(20127, 0, "a", -1, szWide, 16), 0);
}

}  // namespace
