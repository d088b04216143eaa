#include "Common/Src/TovFormat.h"

#include <cerrno>
#include <cwchar>
#include <vector>

namespace tov::format {
namespace {

// The size prefix of one conversion, in the Windows spelling.
enum class Size { None, Short, Char, Long, LongLong, LongDouble, Wide, SizeT, IntMax, PtrDiff, Int32 };

bool IsFlag(wchar_t c) { return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Reads a width or precision: '*' or a run of digits.
void CopyCount(const wchar_t*& p, std::wstring& strOut) {
  if (*p == L'*') {
    strOut.push_back(*p++);
    return;
  }
  while (IsDigit(*p)) strOut.push_back(*p++);
}

Size ReadSize(const wchar_t*& p) {
  if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
    p += 3;
    return Size::LongLong;
  }
  if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
    p += 3;
    return Size::Int32;
  }
  switch (*p) {
    case L'I':
      ++p;
      return Size::SizeT;
    case L'h':
      ++p;
      if (*p == L'h') {
        ++p;
        return Size::Char;
      }
      return Size::Short;
    case L'l':
      ++p;
      if (*p == L'l') {
        ++p;
        return Size::LongLong;
      }
      return Size::Long;
    case L'L':
      ++p;
      return Size::LongDouble;
    case L'w':
      ++p;
      return Size::Wide;
    case L'z':
      ++p;
      return Size::SizeT;
    case L'j':
      ++p;
      return Size::IntMax;
    case L't':
      ++p;
      return Size::PtrDiff;
    default:
      return Size::None;
  }
}

bool AppendIntegerSize(Size size, std::wstring& strOut) {
  switch (size) {
    case Size::None:
    case Size::Long:
    case Size::Int32:
      return true;
    case Size::Short:
      strOut += L"h";
      return true;
    case Size::Char:
      strOut += L"hh";
      return true;
    case Size::LongLong:
      strOut += L"ll";
      return true;
    case Size::SizeT:
      strOut += L"z";
      return true;
    case Size::IntMax:
      strOut += L"j";
      return true;
    case Size::PtrDiff:
      strOut += L"t";
      return true;
    default:
      return false;
  }
}

// Appends the C library's form of the conversion cConv with prefix size.
bool AppendConversion(wchar_t cConv, Size size, std::wstring& strOut) {
  const bool bNarrowPrefix = size == Size::Short;
  const bool bWidePrefix = size == Size::Long || size == Size::Wide;
  switch (cConv) {
    case L'd':
    case L'i':
    case L'o':
    case L'u':
    case L'x':
    case L'X':
      if (!AppendIntegerSize(size, strOut)) return false;
      strOut.push_back(cConv);
      return true;
    case L'e':
    case L'E':
    case L'f':
    case L'F':
    case L'g':
    case L'G':
    case L'a':
    case L'A':
      if (size == Size::LongDouble) {
        strOut.push_back(L'L');
      } else if (size != Size::None && size != Size::Long) {
        return false;
      }
      strOut.push_back(cConv);
      return true;
    case L'p':
      if (size != Size::None) return false;
      strOut.push_back(cConv);
      return true;
    case L's':
    case L'c':
      if (size != Size::None && !bNarrowPrefix && !bWidePrefix) return false;
      strOut += bNarrowPrefix ? L"" : L"l";
      strOut.push_back(cConv);
      return true;
    case L'S':
    case L'C':
      if (size != Size::None && !bNarrowPrefix && !bWidePrefix) return false;
      strOut += bWidePrefix ? L"l" : L"";
      strOut.push_back(cConv == L'S' ? L's' : L'c');
      return true;
    default:
      return false;  // %n, %Z, '$' and anything unknown
  }
}

int TryFormat(wchar_t* pBuffer, size_t nCapacity, const wchar_t* pszFormat, va_list args) {
  va_list argsCopy;
  va_copy(argsCopy, args);
  const int nResult = std::vswprintf(pBuffer, nCapacity, pszFormat, argsCopy);
  va_end(argsCopy);
  return nResult;
}

constexpr size_t kFirstCapacity = 512;
constexpr size_t kMaxCapacity = size_t{1} << 21;

}  // namespace

bool TranslateFormat(const wchar_t* pszFormat, std::wstring& strOut) {
  strOut.clear();
  if (pszFormat == nullptr) return false;
  const wchar_t* p = pszFormat;
  while (*p != L'\0') {
    if (*p != L'%') {
      strOut.push_back(*p++);
      continue;
    }
    ++p;
    if (*p == L'%') {
      strOut += L"%%";
      ++p;
      continue;
    }
    strOut.push_back(L'%');
    while (IsFlag(*p)) strOut.push_back(*p++);
    CopyCount(p, strOut);
    if (*p == L'.') {
      strOut.push_back(*p++);
      CopyCount(p, strOut);
    }
    const Size size = ReadSize(p);
    if (*p == L'\0' || !AppendConversion(*p, size, strOut)) return false;
    ++p;
  }
  return true;
}

int FormatWide(std::wstring& strOut, const wchar_t* pszFormat, va_list args) {
  strOut.clear();
  std::wstring strFormat;
  if (!TranslateFormat(pszFormat, strFormat)) return -1;

  wchar_t szFirst[kFirstCapacity];
  errno = 0;
  int nResult = TryFormat(szFirst, kFirstCapacity, strFormat.c_str(), args);
  if (nResult >= 0) {
    strOut.assign(szFirst, static_cast<size_t>(nResult));
    return nResult;
  }
  // vswprintf gives -1 both for a too small buffer and for arguments it
  // cannot convert; only the first is worth a larger buffer.
  std::vector<wchar_t> vecBuffer;
  for (size_t nCapacity = kFirstCapacity * 4; errno != EILSEQ && nCapacity <= kMaxCapacity; nCapacity *= 4) {
    vecBuffer.resize(nCapacity);
    errno = 0;
    nResult = TryFormat(vecBuffer.data(), nCapacity, strFormat.c_str(), args);
    if (nResult >= 0) {
      strOut.assign(vecBuffer.data(), static_cast<size_t>(nResult));
      return nResult;
    }
  }
  return -1;
}

}  // namespace tov::format
