#include "Common/Src/TovFastFormat.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cwchar>

#include "platform/Utf8.h"

namespace tov::format {
namespace {

// Widths and precisions above this are left to the wide printf, which
// checks them against its own limit.
constexpr size_t kMaxFastCount = 4096;
// Larger doubles, or more decimals, are left to the wide printf too, so
// that a fixed buffer holds every text written here.
constexpr double kMaxFastDouble = 1e17;
constexpr size_t kMaxFastDecimals = 40;

enum class IntSize { Int, LongLong };

// One parsed conversion.
struct Conversion {
  bool bLeft = false;
  bool bZero = false;
  bool bPlus = false;
  bool bSpace = false;
  bool bAlt = false;
  size_t nWidth = 0;
  bool bPrecision = false;
  size_t nPrecision = 0;
  bool bLongPrefix = false;  // "l": dropped for numbers, the wide form for %s
  IntSize size = IntSize::Int;
  wchar_t cConv = L'\0';
};

bool ReadCount(const wchar_t*& p, size_t& nCount) {
  nCount = 0;
  while (*p >= L'0' && *p <= L'9') {
    nCount = nCount * 10 + static_cast<size_t>(*p - L'0');
    if (nCount > kMaxFastCount) return false;
    ++p;
  }
  return *p != L'*';
}

void ReadFlags(const wchar_t*& p, Conversion& conv) {
  for (;; ++p) {
    switch (*p) {
      case L'-':
        conv.bLeft = true;
        break;
      case L'0':
        conv.bZero = true;
        break;
      case L'+':
        conv.bPlus = true;
        break;
      case L' ':
        conv.bSpace = true;
        break;
      case L'#':
        conv.bAlt = true;
        break;
      default:
        return;
    }
  }
}

// The size prefixes the fast path takes; false for any other.
bool ReadSize(const wchar_t*& p, Conversion& conv) {
  if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
    conv.size = IntSize::LongLong;
    p += 3;
  } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
    p += 3;
  } else if (p[0] == L'l' && p[1] == L'l') {
    conv.size = IntSize::LongLong;
    p += 2;
  } else if (p[0] == L'l') {
    conv.bLongPrefix = true;
    ++p;
  }
  return !(*p == L'I' || *p == L'h' || *p == L'l' || *p == L'L' || *p == L'w' || *p == L'z' || *p == L'j' ||
           *p == L't');
}

// Reads the conversion after '%' into conv; false when it is not one of
// the fast path's.
bool ParseConversion(const wchar_t*& p, Conversion& conv) {
  ReadFlags(p, conv);
  if (!ReadCount(p, conv.nWidth)) return false;
  if (*p == L'.') {
    ++p;
    conv.bPrecision = true;
    if (!ReadCount(p, conv.nPrecision)) return false;
  }
  const bool bSized = p[0] == L'I' || p[0] == L'l';
  if (!ReadSize(p, conv)) return false;
  conv.cConv = *p;
  switch (conv.cConv) {
    case L'd':
    case L'i':
    case L'u':
      if (conv.bAlt) return false;
      break;
    case L'x':
    case L'X':
      break;
    case L's':  // only the wide string, plain or "l"; other sizes make the format invalid
    case L'f':
      if ((bSized && !conv.bLongPrefix) || conv.bZero || conv.bPlus || conv.bSpace || conv.bAlt) return false;
      break;
    default:
      return false;
  }
  ++p;
  return true;
}

// Appends wide characters to a wide string.
struct WideSink {
  std::wstring& str;
  void Put(const wchar_t* p, size_t n) { str.append(p, n); }
  // Writes the literal text up to the next '%' or the end; returns its end.
  const wchar_t* PutRun(const wchar_t* p) {
    const wchar_t* pEnd = p;
    while (*pEnd != L'\0' && *pEnd != L'%') ++pEnd;
    str.append(p, static_cast<size_t>(pEnd - p));
    return pEnd;
  }
  void PutAscii(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) str.push_back(static_cast<wchar_t>(p[i]));
  }
  void Fill(char c, size_t n) { str.append(n, static_cast<wchar_t>(c)); }
};

// Appends the UTF-8 form of wide characters to a byte string.
struct Utf8Sink {
  std::string& str;
  // Writes the literal text up to the next '%' or the end, in one pass;
  // returns its end.
  const wchar_t* PutRun(const wchar_t* p) {
    // ASCII goes through a small buffer, appended a chunk at a time.
    char szChunk[64];
    size_t n = 0;
    for (;; ++p) {
      const wchar_t c = *p;
      if (c == L'\0' || c == L'%') break;
      if (static_cast<unsigned long>(c) < 0x80) {
        szChunk[n++] = static_cast<char>(c);
        if (n == sizeof szChunk) {
          str.append(szChunk, n);
          n = 0;
        }
      } else {
        str.append(szChunk, n);
        n = 0;
        // The whole run of non-ASCII characters at once: the two halves of
        // a UTF-16 surrogate pair (Windows) must reach the codec together.
        const wchar_t* pEnd = p;
        while (static_cast<unsigned long>(*pEnd) >= 0x80) ++pEnd;
        platform::utf8::Encode(p, static_cast<size_t>(pEnd - p), str, true);
        p = pEnd - 1;
      }
    }
    str.append(szChunk, n);
    return p;
  }
  void Put(const wchar_t* p, size_t n) {
    size_t nAscii = 0;
    while (nAscii < n && static_cast<unsigned long>(p[nAscii]) < 0x80) ++nAscii;
    // The ASCII run is narrowed in place, in one growth of the string.
    const size_t nOld = str.size();
    str.resize(nOld + nAscii);
    char* pOut = str.data() + nOld;
    for (size_t i = 0; i < nAscii; ++i) pOut[i] = static_cast<char>(p[i]);
    if (nAscii < n) platform::utf8::Encode(p + nAscii, n - nAscii, str, true);
  }
  void PutAscii(const char* p, size_t n) { str.append(p, n); }
  void Fill(char c, size_t n) { str.append(n, c); }
};

// Writes the conversions of one format; counts the characters written.
template <typename Sink>
class FastWriter {
 public:
  FastWriter(Sink& sink, size_t nMaxChars) : m_sink(sink), m_nMaxChars(nMaxChars) {}

  // args is the caller's own copy, read in place as the conversions go.
  FastResult Run(const wchar_t* pszFormat, va_list& args) {
    const wchar_t* p = pszFormat;
    while (*p != L'\0') {
      const wchar_t* pLiteral = p;
      p = m_sink.PutRun(p);
      // Counted once written: a text that is too long is thrown away whole.
      if (!Count(static_cast<size_t>(p - pLiteral))) return FastResult::TooLong;
      if (*p == L'\0') break;
      ++p;
      if (*p == L'%') {
        if (!Literal(p, 1)) return FastResult::TooLong;
        ++p;
        continue;
      }
      Conversion conv;
      if (!ParseConversion(p, conv)) return FastResult::NotMine;
      const FastResult result = Convert(conv, args);
      if (result != FastResult::Done) return result;
    }
    return FastResult::Done;
  }

  size_t Chars() const { return m_nChars; }

 private:
  // False when the text reaches the cap.
  bool Count(size_t n) {
    m_nChars += n;
    return m_nChars < m_nMaxChars;
  }

  bool Literal(const wchar_t* p, size_t n) {
    if (!Count(n)) return false;
    m_sink.Put(p, n);
    return true;
  }

  FastResult Convert(const Conversion& conv, va_list& args) {
    switch (conv.cConv) {
      case L's':
        return String(conv, va_arg(args, const wchar_t*));
      case L'f':
        return Double(conv, va_arg(args, double));
      case L'd':
      case L'i':
        if (conv.size == IntSize::LongLong) {
          const long long llValue = va_arg(args, long long);
          return Integer(conv, Magnitude(llValue), llValue < 0);
        } else {
          const int nValue = va_arg(args, int);
          return Integer(conv, Magnitude(nValue), nValue < 0);
        }
      default:
        if (conv.size == IntSize::LongLong) return Integer(conv, va_arg(args, unsigned long long), false);
        return Integer(conv, va_arg(args, unsigned int), false);
    }
  }

  static unsigned long long Magnitude(long long llValue) {
    return llValue < 0 ? 0ULL - static_cast<unsigned long long>(llValue) : static_cast<unsigned long long>(llValue);
  }

  // Pads to the width around a body of nBody characters written by fnBody.
  template <typename Body>
  FastResult Padded(const Conversion& conv, size_t nBody, Body fnBody) {
    const size_t nPad = conv.nWidth > nBody ? conv.nWidth - nBody : 0;
    if (!Count(nBody + nPad)) return FastResult::TooLong;
    if (!conv.bLeft) m_sink.Fill(' ', nPad);
    fnBody();
    if (conv.bLeft) m_sink.Fill(' ', nPad);
    return FastResult::Done;
  }

  FastResult String(const Conversion& conv, const wchar_t* psz) {
    if (psz == nullptr) return FastResult::NotMine;  // the C library's "(null)" rules are left to it
    size_t nLength = 0;
    if (!conv.bPrecision) {
      nLength = std::wcslen(psz);
    } else {
      while (nLength < conv.nPrecision && psz[nLength] != L'\0') ++nLength;  // never past the precision
    }
    return Padded(conv, nLength, [&] { m_sink.Put(psz, nLength); });
  }

  FastResult Integer(const Conversion& conv, unsigned long long ullMagnitude, bool bNegative) {
    const bool bHex = conv.cConv == L'x' || conv.cConv == L'X';
    const char* const pszDigits = conv.cConv == L'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    const unsigned int uBase = bHex ? 16 : 10;
    const bool bZeroValue = ullMagnitude == 0;
    char szDigits[24];
    size_t nDigits = 0;
    if (!(conv.bPrecision && conv.nPrecision == 0 && bZeroValue)) {
      do {
        szDigits[nDigits++] = pszDigits[ullMagnitude % uBase];
        ullMagnitude /= uBase;
      } while (ullMagnitude != 0);
    }
    char szHead[2];
    size_t nHead = 0;
    const bool bSigned = conv.cConv == L'd' || conv.cConv == L'i';
    if (bSigned && (bNegative || conv.bPlus || conv.bSpace)) szHead[nHead++] = bNegative ? '-' : conv.bPlus ? '+' : ' ';
    if (bHex && conv.bAlt && !bZeroValue) {
      szHead[nHead++] = '0';
      szHead[nHead++] = static_cast<char>(conv.cConv);
    }
    size_t nZeros = conv.bPrecision && conv.nPrecision > nDigits ? conv.nPrecision - nDigits : 0;
    const size_t nBody = nHead + nZeros + nDigits;
    if (conv.bZero && !conv.bLeft && !conv.bPrecision && conv.nWidth > nBody) {
      nZeros += conv.nWidth - nBody;  // zeros between the sign or prefix and the digits
    }
    return Padded(conv, nHead + nZeros + nDigits, [&] {
      m_sink.PutAscii(szHead, nHead);
      m_sink.Fill('0', nZeros);
      char szOrdered[24];
      for (size_t i = 0; i < nDigits; ++i) szOrdered[i] = szDigits[nDigits - 1 - i];
      m_sink.PutAscii(szOrdered, nDigits);
    });
  }

  FastResult Double(const Conversion& conv, double dValue) {
    const size_t nDecimals = conv.bPrecision ? conv.nPrecision : 6;
    const char* const pszPoint = std::localeconv()->decimal_point;
    if (!std::isfinite(dValue) || std::fabs(dValue) >= kMaxFastDouble || nDecimals > kMaxFastDecimals ||
        pszPoint[0] != '.' || pszPoint[1] != '\0') {
      return FastResult::NotMine;
    }
    char szText[64];
    const std::to_chars_result result =
        std::to_chars(szText, szText + sizeof szText, dValue, std::chars_format::fixed, static_cast<int>(nDecimals));
    if (result.ec != std::errc()) return FastResult::NotMine;
    const size_t nLength = static_cast<size_t>(result.ptr - szText);
    return Padded(conv, nLength, [&] { m_sink.PutAscii(szText, nLength); });
  }

  Sink& m_sink;
  size_t m_nMaxChars;
  size_t m_nChars = 0;
};

template <typename Sink>
FastResult RunFast(Sink& sink, const wchar_t* pszFormat, va_list args, size_t nMaxChars, size_t& nChars) {
  if (pszFormat == nullptr) return FastResult::NotMine;
  FastWriter<Sink> writer(sink, nMaxChars);
  va_list argsCopy;
  va_copy(argsCopy, args);
  const FastResult result = writer.Run(pszFormat, argsCopy);
  va_end(argsCopy);
  nChars = writer.Chars();
  return result;
}

}  // namespace

FastResult FormatFastWide(std::wstring& strOut, const wchar_t* pszFormat, va_list args, size_t nMaxChars) {
  strOut.clear();
  WideSink sink{strOut};
  size_t nChars = 0;
  return RunFast(sink, pszFormat, args, nMaxChars, nChars);
}

FastResult FormatFastUtf8(std::string& strOut, const wchar_t* pszFormat, va_list args, size_t nMaxChars,
                          size_t& nChars) {
  const size_t nOldLength = strOut.size();
  Utf8Sink sink{strOut};
  const FastResult result = RunFast(sink, pszFormat, args, nMaxChars, nChars);
  if (result != FastResult::Done) strOut.resize(nOldLength);
  return result;
}

}  // namespace tov::format
