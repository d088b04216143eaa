/*
 * Converts between wchar_t text and UTF-8 one code point at a time, keeping no state between
 * calls. Encoding reads with NextCodePoint and writes with Append; decoding reads with DecodeOne
 * and writes with AppendWide. Both readers return 0 for invalid input, and each loop must handle
 * that before advancing, because a step of 0 would never end.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace tov::platform::utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Must use the same limits as Append, or EncodedLength would disagree with what Encode writes.
size_t EncodedSize(char32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

void Append(char32_t cp, std::string& strOut) {
  if (cp < 0x80) {
    strOut.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
    strOut.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    strOut.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    strOut.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    strOut.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    strOut.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    strOut.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    strOut.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    strOut.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    strOut.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one sequence starting at p[0] (n bytes available). Returns the
// number of bytes used, or 0 when the sequence is invalid.
size_t DecodeOne(const unsigned char* p, size_t n, char32_t& cp) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t nLen = 0;
  // Smallest value that needs nLen bytes; it exposes overlong forms, such as C0 80, which decodes
  // to 0, below 0x80.
  char32_t cpMin = 0;
  if ((b0 & 0xE0) == 0xC0) {
    nLen = 2;
    cp = b0 & 0x1F;
    cpMin = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    nLen = 3;
    cp = b0 & 0x0F;
    cpMin = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    nLen = 4;
    cp = b0 & 0x07;
    cpMin = 0x10000;
  } else {
    // A continuation byte (0x80-0xBF) or 0xF8-0xFF cannot start a sequence.
    return 0;
  }
  // Must precede the loop, which would otherwise read past the end of a truncated sequence.
  if (n < nLen) return 0;
  for (size_t i = 1; i < nLen; ++i) {
    if (!IsContinuation(p[i])) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Besides overlong forms, this refuses ED A0 80 (surrogate 0xD800) and F4 90 80 80 (0x110000).
  if (cp < cpMin || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return nLen;
}

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

bool IsHighSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Reads the code point at psz[i]: one wchar_t, or on a 16-bit wchar_t
// (Windows) also a surrogate pair. Returns the number of wchar_t used, 0 when
// psz[i] starts no scalar value (a lone surrogate, or above U+10FFFF).
size_t NextCodePoint(const wchar_t* psz, size_t nCount, size_t i, char32_t& cp) {
  const auto u = static_cast<std::uint32_t>(psz[i]);
  if (kWideIsUtf16 && IsHighSurrogate(u) && i + 1 < nCount) {
    const auto v = static_cast<std::uint32_t>(psz[i + 1]);
    if (IsLowSurrogate(v)) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      cp = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
      return 2;
    }
  }
  // A high surrogate without its low half falls through to here and is refused.
  if (!IsScalarValue(psz[i])) return 0;
  cp = u;
  return 1;
}

void AppendWide(char32_t cp, std::wstring& strOut) {
  if (kWideIsUtf16 && cp >= 0x10000) {
    strOut.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
    strOut.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    strOut.push_back(static_cast<wchar_t>(cp));
  }
}

}  // namespace

bool IsScalarValue(wchar_t ch) {
  // A negative wchar_t becomes a huge unsigned value, so the range test refuses it.
  const auto cp = static_cast<std::uint32_t>(ch);
  return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Returns -1 at the first invalid unit; an empty input gives 0.
long long EncodedLength(const wchar_t* psz, size_t nCount) {
  long long nBytes = 0;
  for (size_t i = 0; i < nCount;) {
    char32_t cp = 0;
    const size_t nUnits = NextCodePoint(psz, nCount, i, cp);
    if (nUnits == 0) return -1;
    nBytes += static_cast<long long>(EncodedSize(cp));
    i += nUnits;
  }
  return nBytes;
}

// Appends to strOut without clearing it. On false, the text converted before the invalid unit
// stays there.
bool Encode(const wchar_t* psz, size_t nCount, std::string& strOut, bool bReplaceInvalid) {
  strOut.reserve(strOut.size() + nCount);
  for (size_t i = 0; i < nCount;) {
    char32_t cp = 0;
    size_t nUnits = NextCodePoint(psz, nCount, i, cp);
    if (nUnits == 0) {
      if (!bReplaceInvalid) return false;
      cp = kReplacement;
      // Skips just the bad unit, so the one after it is still read on its own.
      nUnits = 1;
    }
    Append(cp, strOut);
    i += nUnits;
  }
  return true;
}

// Also appends, and leaves the decoded prefix in strOut on failure.
bool Decode(const char* psz, size_t nCount, std::wstring& strOut) {
  const auto* p = reinterpret_cast<const unsigned char*>(psz);
  size_t i = 0;
  while (i < nCount) {
    char32_t cp = 0;
    const size_t nUsed = DecodeOne(p + i, nCount - i, cp);
    if (nUsed == 0) return false;
    AppendWide(cp, strOut);
    i += nUsed;
  }
  return true;
}

bool ToUtf8(const std::wstring& strIn, std::string& strOut) {
  strOut.clear();
  return Encode(strIn.data(), strIn.size(), strOut, false);
}

bool FromUtf8(const std::string& strIn, std::wstring& strOut) {
  strOut.clear();
  // Enough for the whole result: no sequence yields more wchar_t than it has bytes.
  strOut.reserve(strIn.size());
  return Decode(strIn.data(), strIn.size(), strOut);
}

}  // namespace tov::platform::utf8
