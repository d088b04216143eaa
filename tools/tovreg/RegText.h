// Conversions between the key store's string data (wchar_t text) and the
// forms a registry export file uses for it.
#pragma once

#include <string>
#include <vector>

#include "FcoeAgent/TovWinTypes.h"

namespace tovreg {

// Store data of text with its terminating NUL.
std::vector<BYTE> TextToData(const std::wstring& strText);
// Store data of a multi-string: every text with its NUL, then one more NUL.
std::vector<BYTE> MultiTextToData(const std::vector<std::wstring>& vecTexts);

// The bytes of a hex(1), hex(2) or hex(7) list: UTF-16LE in version 5.00
// files, 8-bit text (UTF-8, or Latin-1 when not valid UTF-8) in REGEDIT4
// files. False for an odd number of UTF-16 bytes.
bool FileBytesToData(const std::vector<BYTE>& vecBytes, bool bUtf16, std::vector<BYTE>& vecData);
// The UTF-16LE bytes of string data, for writing. False when the data is not
// a whole number of wide characters or holds one above U+10FFFF.
bool DataToUtf16(const std::vector<BYTE>& vecData, std::vector<BYTE>& vecBytes);

// The text of REG_SZ data when it can be written as "text": one NUL, at
// the end, and no line breaks.
bool DataToPlainText(const std::vector<BYTE>& vecData, std::wstring& strText);

// Wide text of a whole file: UTF-16LE when it starts with that byte order
// mark, else UTF-8 (mark optional); a REGEDIT4 file that is not valid UTF-8
// is read as Latin-1. On failure strError says why and names the line.
bool DecodeFile(const std::string& strBytes, std::wstring& strText, std::string& strError);

std::string ToUtf8(const std::wstring& str);

}  // namespace tovreg
