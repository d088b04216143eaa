// The direct formatting of the common conversions against the C library's
// wide printf of the same (translated) format: the texts must be the same
// character for character, and the UTF-8 form the encoding of that text.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "Common/Src/TovFastFormat.h"
#include "Common/Src/TovFormat.h"
#include "platform/Utf8.h"

namespace {

using tov::format::FastResult;

constexpr size_t kCap = size_t{1} << 21;

FastResult Fast(std::wstring& strOut, const wchar_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  const FastResult result = tov::format::FormatFastWide(strOut, pszFormat, args, kCap);
  va_end(args);
  return result;
}

FastResult FastUtf8(std::string& strOut, const wchar_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  size_t nChars = 0;
  const FastResult result = tov::format::FormatFastUtf8(strOut, pszFormat, args, kCap, nChars);
  va_end(args);
  return result;
}

// The reference: vswprintf of the format in the C library's dialect.
std::wstring Printf(const wchar_t* pszFormat, ...) {
  std::wstring strTranslated;
  if (!tov::format::TranslateFormat(pszFormat, strTranslated)) return L"<invalid>";
  std::vector<wchar_t> vecBuffer(8192);
  va_list args;
  va_start(args, pszFormat);
  const int n = std::vswprintf(vecBuffer.data(), vecBuffer.size(), strTranslated.c_str(), args);
  va_end(args);
  return n < 0 ? L"<failed>" : std::wstring(vecBuffer.data(), static_cast<size_t>(n));
}

int Wide(std::wstring& strOut, const wchar_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  const int n = tov::format::FormatWide(strOut, pszFormat, args);
  va_end(args);
  return n;
}

int Utf8(std::string& strOut, const wchar_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  const int n = tov::format::FormatUtf8(strOut, pszFormat, args);
  va_end(args);
  return n;
}

std::string Encoded(const std::wstring& str) {
  std::string strOut;
  tov::platform::utf8::Encode(str.data(), str.size(), strOut, true);
  return strOut;
}

// Each case formats with the fast path (which must take it), the wide
// printf and the UTF-8 form, and compares the three.
template <typename... Args>
std::function<void()> Same(const wchar_t* pszFormat, Args... args) {
  return [=] {
    SCOPED_TRACE(::testing::Message() << "format \"" << std::string(pszFormat, pszFormat + std::wcslen(pszFormat))
                                      << "\"");
    std::wstring strFast;
    ASSERT_EQ(Fast(strFast, pszFormat, args...), FastResult::Done);
    const std::wstring strPrintf = Printf(pszFormat, args...);
    EXPECT_EQ(strFast, strPrintf);
    std::string strUtf8 = "head|";
    ASSERT_EQ(FastUtf8(strUtf8, pszFormat, args...), FastResult::Done);
    EXPECT_EQ(strUtf8, "head|" + Encoded(strPrintf));
  };
}

TEST(FastFormat, GivesTheWidePrintfTextForTheCommonConversions) {
  const std::vector<std::function<void()>> vecCases = {
      // Signed integers: signs, flags, widths, precisions, the limits.
      Same(L"%d|%d|%d|%d|%d", 0, 7, -7, INT_MIN, INT_MAX),
      Same(L"[%5d][%-5d][%05d][%+d][% d][%+05d]", 42, 42, -42, 3, 3, -3),
      Same(L"[%.3d][%.0d][%8.3d][%-+6d][%0-6d][%08.3d]", 7, 0, -7, 42, 5, 9),
      Same(L"%i %ld %I32d % 05d %+.0d", 12, -7, -1, -12, 0),
      Same(L"%lld|%lld|%I64d|%+lld|%-22lld|", LLONG_MIN, LLONG_MAX, -5ll, 0ll, LLONG_MIN),
      // Unsigned: the sign flags do nothing.
      Same(L"%u|%u|%lu|%10u|%-10u|%010u|%.5u|%.0u|%+u|% u", 0u, 4294967295u, 123u, 5u, 5u, 5u, 5u, 0u, 5u, 5u),
      Same(L"%llu|%I64u bytes|%20llu|%.25llu", ULLONG_MAX, 512ull, 1ull, 3ull),
      // Hexadecimal, plain and alternate, both cases.
      Same(L"%x|%X|%x|%02X|%02X|%08x|%lx", 255u, 0xDEADBEEFu, 0u, 5u, 0xABu, 0x1fu, 0xBEEFu),
      Same(L"[%#x][%#X][%#010x][%#.0x][%-#8x][%#.5X][%0#6x]", 255u, 0u, 255u, 0u, 26u, 0xABu, 0u),
      Same(L"%I64X|%llx|%016I64X|%#llx", 0x123456789ABCDEF0ull, ULLONG_MAX, 0xABCull, 1ull),
      Same(L"%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", 0x20u, 0u, 0u, 0x1Bu, 0x21u, 0xAAu, 0xBBu, 0xCCu),
      // Wide strings: empty, cut, padded, and text outside ASCII.
      Same(L"[%s][%s][%10s][%-10s][%.2s][%.0s][%5.2s][%ls][%-3.1s]", L"eth2", L"", L"ab", L"ab", L"abc", L"abc", L"abc",
           L"l", L"xyz"),
      Same(L"%s|%s|%6s|%.3s", L"Gr\u00f6\u00dfe \u2211 \U0001F600", L"\u00e9", L"\u00e9\u00e8",
           L"\u4e2d\u6587\u5b57\u7b26"),
      // A character that is no Unicode scalar value is kept in the wide
      // text and becomes U+FFFD in UTF-8, as the encoding of the line does.
      Same(L"<%s>", L"a\xD800z"),
      // Fixed-point doubles, the rounding of the C library included.
      Same(L"%.2f MiB|%.2f GiB|%.2f TiB", 64.0, 500.0, 3.0),
      Same(L"%.2f|%.2f|%.2f|%.2f|%.0f|%.0f|%.0f", 2.675, 0.125, 1.005, 0.375, 0.5, 1.5, 2.5),
      Same(L"%f|%.10f|%f|%.2f|%.3f|%lf", 3.14159265, 1.0 / 3, -1.5, -0.0, 1e16, 0.1),
      Same(L"[%8.2f][%-8.2f][%3.1f][%.1f]", 2.25, 2.25, 123.456, 2.25),
      Same(L"%.2f|%.15f|%.40f", DBL_MIN, 0.1, 123.456),
      // Literal text, percent signs and mixtures.
      Same(L""),
      Same(L"plain text \u00e9\u2211"),
      // Literal runs longer than the writer's chunks, with text outside ASCII
      // across a chunk's end.
      Same(L"GetLUNSList_HBA() failed Inout No of targets = %d, dwNoOfTargets = %d, still \u00e9\u00e8 after "
           L"the first sixty-four characters of plain ASCII text, which runs on for a good while longer, and "
           L"\U0001F600 more",
           3, 4),
      Same(L"100%% %d%%", 5),
      Same(L"%s (%d): %s", L"..\\..\\Common\\Src\\TovDebug", 214, L"\u00e9chec"),
      Same(L"ENTRY:  %s", L"CTovFcoeHBA::GetHBARecord"),
      Same(L"EXIT:  %s, res.ulErrCode=%d", L"K::Result", -87),
  };
  for (const auto& fnCase : vecCases) fnCase();
}

// What the fast path leaves to the wide printf still formats as it did.
TEST(FastFormat, LeavesOtherConversionsToTheWidePrintf) {
  const wchar_t* const pszNull = nullptr;
  const std::vector<std::function<void(std::wstring&)>> vecCases = {
      [](std::wstring& s) { EXPECT_EQ(Fast(s, L"%c", L'x'), FastResult::NotMine); },
      [](std::wstring& s) { EXPECT_EQ(Fast(s, L"%S", "narrow"), FastResult::NotMine); },
      [](std::wstring& s) { EXPECT_EQ(Fast(s, L"%*d", 4, 7), FastResult::NotMine); },
      [](std::wstring& s) { EXPECT_EQ(Fast(s, L"%.*s", 2, L"abc"), FastResult::NotMine); },
      [](std::wstring& s) { EXPECT_EQ(Fast(s, L"%hd", 70000), FastResult::NotMine); },
      [](std::wstring& s) { EXPECT_EQ(Fast(s, L"%e %g", 1.5, 2.5), FastResult::NotMine); },
      [](std::wstring& s) { EXPECT_EQ(Fast(s, L"%#d", 5), FastResult::NotMine); },
      [](std::wstring& s) { EXPECT_EQ(Fast(s, L"%05s", L"ab"), FastResult::NotMine); },
      [](std::wstring& s) { EXPECT_EQ(Fast(s, L"%f", 1e300), FastResult::NotMine); },
      [](std::wstring& s) { EXPECT_EQ(Fast(s, L"%5000d", 7), FastResult::NotMine); },
      [](std::wstring& s) { EXPECT_EQ(Fast(s, L"%lls", L"x"), FastResult::NotMine); },
      [](std::wstring& s) { EXPECT_EQ(Fast(s, L"%q"), FastResult::NotMine); },
      [pszNull](std::wstring& s) { EXPECT_EQ(Fast(s, L"%s", pszNull), FastResult::NotMine); },
  };
  for (const auto& fnCase : vecCases) {
    std::wstring str;
    fnCase(str);
  }
  std::wstring str;
  EXPECT_EQ(Wide(str, L"%c|%S|%*d|%.*s|%e", L'x', "narrow", 4, 7, 2, L"abc", 1.5), 29);
  EXPECT_EQ(str, L"x|narrow|   7|ab|1.500000e+00");
  EXPECT_EQ(Wide(str, L"[%s]", pszNull), static_cast<int>(Printf(L"[%s]", pszNull).size()));
  EXPECT_EQ(str, Printf(L"[%s]", pszNull));
  EXPECT_EQ(Wide(str, L"%d %q", 5), -1);
  EXPECT_TRUE(str.empty());
}

TEST(FastFormat, ATextThatReachesTheCapIsTooLong) {
  const auto Capped = [](size_t nCap, const wchar_t* pszFormat, ...) {
    std::wstring strOut;
    va_list args;
    va_start(args, pszFormat);
    const FastResult result = tov::format::FormatFastWide(strOut, pszFormat, args, nCap);
    va_end(args);
    return result;
  };
  // The cap counts the terminator, as the wide printf's buffer does.
  EXPECT_EQ(Capped(5, L"%s", L"abcd"), FastResult::Done);
  EXPECT_EQ(Capped(5, L"%s", L"abcde"), FastResult::TooLong);
  EXPECT_EQ(Capped(5, L"ab%3d", 1), FastResult::TooLong);
  EXPECT_EQ(Capped(5, L"abcdef%c", L'x'), FastResult::TooLong);

  // At the real cap both forms refuse the text and leave the UTF-8 buffer as it was.
  const std::wstring strHuge(kCap, L'x');
  std::wstring strWide = L"old";
  EXPECT_EQ(Wide(strWide, L"%s", strHuge.c_str()), -1);
  EXPECT_TRUE(strWide.empty());
  std::string strUtf8 = "head|";
  EXPECT_EQ(Utf8(strUtf8, L"%s", strHuge.c_str()), -1);
  EXPECT_EQ(Utf8(strUtf8, L"%d %q", 5), -1);
  EXPECT_EQ(strUtf8, "head|");
  EXPECT_EQ(Utf8(strUtf8, L"%s|%c", L"\u00e9", L'\u2211'), 3);
  EXPECT_EQ(strUtf8, "head|\xC3\xA9|\xE2\x88\x91");
}

}  // namespace
