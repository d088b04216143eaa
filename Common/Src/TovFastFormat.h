// The common conversions of the agent's formats, written directly instead of
// through the C library's wide printf, which costs most of a trace line and
// of the texts a walk builds for every LUN.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace tov::format {

// What a fast attempt came to.
enum class FastResult {
  Done,     // the whole text was written
  TooLong,  // the text would reach the cap of FormatWide: that call fails too
  NotMine,  // a conversion, flag or argument the fast path leaves to the wide printf
};

// Formats pszFormat with args (not consumed: the caller's list is copied)
// when every conversion is one of: %d %i %u %x %X with the flags "-0+ " and
// "#" (hexadecimal only), a written width and precision and the sizes none,
// "l" (32 bits, as on Windows), "ll", "I64" and "I32"; %s and %ls of a
// non-null wide string with "-", width and precision; %f of a finite double
// with "-", width and precision while the locale's decimal point is '.';
// and %%. The text is the one vswprintf gives for the translated format.
// nMaxChars is the cap: a text of nMaxChars characters or more is TooLong.
// On anything but Done, strOut holds an unspecified part of the text.
FastResult FormatFastWide(std::wstring& strOut, const wchar_t* pszFormat, va_list args, size_t nMaxChars);

// The same text, encoded as UTF-8 (a character that is no Unicode scalar
// value becomes U+FFFD) and appended to strOut; nChars is its length in wide
// characters. On anything but Done, strOut is cut back to its old length.
FastResult FormatFastUtf8(std::string& strOut, const wchar_t* pszFormat, va_list args, size_t nMaxChars,
                          size_t& nChars);

}  // namespace tov::format
