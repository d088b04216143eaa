/*
 * Converts text between three forms: the bytes of a registry file, wide strings, and value data as
 * the store holds it, which is wchar_t units in the machine's own byte order. DecodeFile handles a
 * whole file, while FileBytesToData and DataToUtf16 convert the string data of hex lists in either
 * direction. The conversions work on copied units, so neither byte buffers nor their alignment
 * matter to callers.
 */
#include "tools/tovreg/RegText.h"

#include <cstring>

#include "platform/Utf8.h"

namespace tovreg {
namespace {

void AppendWide(std::vector<BYTE>& vecData, wchar_t c) {
  BYTE abChar[sizeof(wchar_t)];
  std::memcpy(abChar, &c, sizeof(c));
  vecData.insert(vecData.end(), abChar, abChar + sizeof(c));
}

std::vector<BYTE> WideToData(const std::wstring& str) {
  std::vector<BYTE> vecData;
  for (wchar_t c : str) AppendWide(vecData, c);
  return vecData;
}

// UTF-16 code units to wide characters; pairs become one character, a lone
// surrogate stays as it is.
std::wstring FromUtf16(const std::vector<char16_t>& vecUnits) {
  std::wstring str;
  for (size_t i = 0; i < vecUnits.size(); ++i) {
    char32_t c = vecUnits[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < vecUnits.size() && vecUnits[i + 1] >= 0xDC00 &&
        vecUnits[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (vecUnits[i + 1] - 0xDC00);
      ++i;
    }
    str += static_cast<wchar_t>(c);
  }
  return str;
}

// An odd last byte would be dropped silently, so callers check for an even size first.
std::vector<char16_t> UnitsOfLe(const BYTE* pBytes, size_t cbBytes) {
  std::vector<char16_t> vecUnits;
  for (size_t i = 0; i + 1 < cbBytes; i += 2) {
    vecUnits.push_back(static_cast<char16_t>(pBytes[i] | (pBytes[i + 1] << 8)));
  }
  return vecUnits;
}

std::wstring Latin1(const std::string& str) {
  std::wstring strWide;
  // The step through unsigned char keeps bytes from 0x80 up from turning negative: E9 becomes
  // U+00E9.
  for (char c : str) strWide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return strWide;
}

int LineOfOffset(const std::string& str, size_t nOffset) {
  int nLine = 1;
  for (size_t i = 0; i < nOffset && i < str.size(); ++i) nLine += str[i] == '\n' ? 1 : 0;
  return nLine;
}

// Offset of the first byte that is not valid UTF-8 (the size when none).
size_t FirstBadUtf8(const std::string& str) {
  // Works line by line and returns the start of the first line that fails to decode, which is
  // precise enough for LineOfOffset. Cutting at a line feed cannot split a character, since all
  // bytes of a multi-byte UTF-8 sequence are 0x80 or above.
  size_t nLineStart = 0;
  std::wstring strIgnored;
  for (size_t i = 0; i <= str.size(); ++i) {
    if (i == str.size() || str[i] == '\n') {
      if (!tov::platform::utf8::FromUtf8(str.substr(nLineStart, i - nLineStart), strIgnored)) return nLineStart;
      nLineStart = i + 1;
    }
  }
  return str.size();
}

}  // namespace

std::vector<BYTE> TextToData(const std::wstring& strText) {
  std::vector<BYTE> vecData = WideToData(strText);
  AppendWide(vecData, L'\0');
  return vecData;
}

// Every text ends in a NUL and one more closes the list: a and b give a, NUL, b, NUL, NUL. An
// empty list gives a single NUL.
std::vector<BYTE> MultiTextToData(const std::vector<std::wstring>& vecTexts) {
  std::vector<BYTE> vecData;
  for (const std::wstring& strText : vecTexts) {
    std::vector<BYTE> vecText = TextToData(strText);
    vecData.insert(vecData.end(), vecText.begin(), vecText.end());
  }
  AppendWide(vecData, L'\0');
  return vecData;
}

// Version 5.00 files list strings as UTF-16LE, where just an odd byte count fails. For REGEDIT4
// the bytes are tried as UTF-8 and otherwise taken as Latin-1, so that branch always succeeds.
bool FileBytesToData(const std::vector<BYTE>& vecBytes, bool bUtf16, std::vector<BYTE>& vecData) {
  if (bUtf16) {
    if (vecBytes.size() % 2 != 0) return false;
    vecData = WideToData(FromUtf16(UnitsOfLe(vecBytes.data(), vecBytes.size())));
    return true;
  }
  std::string strBytes(vecBytes.begin(), vecBytes.end());
  std::wstring strText;
  if (!tov::platform::utf8::FromUtf8(strBytes, strText)) strText = Latin1(strBytes);
  vecData = WideToData(strText);
  return true;
}

bool DataToUtf16(const std::vector<BYTE>& vecData, std::vector<BYTE>& vecBytes) {
  vecBytes.clear();
  if (vecData.size() % sizeof(wchar_t) != 0) return false;
  for (size_t i = 0; i < vecData.size(); i += sizeof(wchar_t)) {
    wchar_t c;
    std::memcpy(&c, vecData.data() + i, sizeof(c));
    auto cp = static_cast<char32_t>(c);
    // Larger units are not code points and have no UTF-16 form. A negative wchar_t ends up here
    // too, as the cast makes it a huge number.
    if (cp > 0x10FFFF) return false;
    auto fnUnit = [&](char32_t u) {
      vecBytes.push_back(static_cast<BYTE>(u & 0xFF));
      vecBytes.push_back(static_cast<BYTE>(u >> 8));
    };
    if (cp >= 0x10000) {
      // Reverses FromUtf16: for 0x1F600, 0xF600 >> 10 is 0x3D and the low ten bits are 0x200,
      // giving D83D DE00. Lone surrogates take the other branch and are written unchanged.
      fnUnit(0xD800 + ((cp - 0x10000) >> 10));
      fnUnit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      fnUnit(cp);
    }
  }
  return true;
}

// Succeeds only if the data can be written as quoted text and read back the same. The final NUL is
// required but left out of strText, since TextToData adds it again. After a false return strText
// may hold unusable text.
bool DataToPlainText(const std::vector<BYTE>& vecData, std::wstring& strText) {
  strText.clear();
  if (vecData.size() < sizeof(wchar_t) || vecData.size() % sizeof(wchar_t) != 0) return false;
  size_t nChars = vecData.size() / sizeof(wchar_t);
  strText.resize(nChars - 1);
  wchar_t cLast;
  std::memcpy(strText.data(), vecData.data(), (nChars - 1) * sizeof(wchar_t));
  std::memcpy(&cLast, vecData.data() + (nChars - 1) * sizeof(wchar_t), sizeof(wchar_t));
  if (cLast != L'\0') return false;
  for (wchar_t c : strText) {
    // Only Unicode text can be written as UTF-8; other data keeps its exact
    // units in the hex form.
    if (c == L'\0' || c == L'\r' || c == L'\n' || !tov::platform::utf8::IsScalarValue(c)) return false;
  }
  return true;
}

bool DecodeFile(const std::string& strBytes, std::wstring& strText, std::string& strError) {
  auto fnStarts = [&](const char* pszPrefix) { return strBytes.rfind(pszPrefix, 0) == 0; };
  if (fnStarts("\xFF\xFE")) {
    // The byte order mark is itself two bytes, so the whole size must be even.
    if (strBytes.size() % 2 != 0) {
      strError = "the file is not whole UTF-16LE characters";
      return false;
    }
    const auto* pBytes = reinterpret_cast<const BYTE*>(strBytes.data());
    strText = FromUtf16(UnitsOfLe(pBytes + 2, strBytes.size() - 2));
    return true;
  }
  if (fnStarts("\xFE\xFF")) {
    strError = "UTF-16 big-endian files are not supported";
    return false;
  }
  // Without a UTF-16 mark the file is tried as UTF-8, and the Latin-1 fallback applies just to
  // text that begins with REGEDIT4. Other files fail with the number of the first bad line.
  std::string strUtf8 = fnStarts("\xEF\xBB\xBF") ? strBytes.substr(3) : strBytes;
  if (tov::platform::utf8::FromUtf8(strUtf8, strText)) return true;
  if (strUtf8.rfind("REGEDIT4", 0) == 0) {
    strText = Latin1(strUtf8);
    return true;
  }
  strError = "line " + std::to_string(LineOfOffset(strUtf8, FirstBadUtf8(strUtf8))) + ": not valid UTF-8";
  return false;
}

std::string ToUtf8(const std::wstring& str) {
  // Characters that are not Unicode text cannot be shown; they are replaced.
  std::string strOut;
  tov::platform::utf8::Encode(str.data(), str.size(), strOut, true);
  return strOut;
}

}  // namespace tovreg
