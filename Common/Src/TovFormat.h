// printf-style formatting of wide text with the Windows conventions that
// the agent's own texts use, on top of the C library's vswprintf.
#pragma once

#include <cstdarg>
#include <string>

namespace tov::format {

// Rewrites a format written for the Windows wide printf into the C
// library's wide printf dialect:
//   %s %ws %ls  wide string (wchar_t*)        -> %ls
//   %S %hs      narrow string (char*)         -> %s
//   %c %wc %lc  wide character                -> %lc
//   %C %hc      narrow character              -> %c
//   I64 / I32 / I  64-bit / 32-bit / pointer-sized integer prefixes
//   l before an integer or floating conversion: dropped (long is 32 bits
//   on Windows; use ll or I64 for 64-bit values)
// Flags, width, precision and '*' pass through. %n, positional arguments,
// unknown conversions, a conversion cut off by the end of the format and a
// written width or precision larger than any result may be make the
// translation fail.
bool TranslateFormat(const wchar_t* pszFormat, std::wstring& strOut);

// Formats into strOut, growing the buffer as needed up to a cap of about two
// million characters. Returns the number of characters, or -1 when the format
// is invalid, a width or precision (written or given by '*') exceeds the cap,
// the result would, or the C library refuses the arguments (strOut is then
// empty). Counts are checked before anything is formatted.
int FormatWide(std::wstring& strOut, const wchar_t* pszFormat, va_list args);

// Appends the UTF-8 form of the text FormatWide gives (a character that is
// no Unicode scalar value becomes U+FFFD) to strOut, without a wide copy of
// it for the common conversions. Returns what FormatWide returns; on -1
// strOut keeps its old content.
int FormatUtf8(std::string& strOut, const wchar_t* pszFormat, va_list args);

}  // namespace tov::format
