#include "Common/Src/TovFormat.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "Common/Src/TovFastFormat.h"
#include "platform/Utf8.h"

namespace tov::format {
namespace {

// The size prefix of one conversion, in the Windows spelling.
enum class Size { None, Short, Char, Long, LongLong, LongDouble, Wide, SizeT, IntMax, PtrDiff, Int32 };

// The type each conversion takes from the argument list, in order, so that
// the '*' counts among them can be read before anything is formatted.
enum class ArgKind { Count, Int, LongLong, SizeT, IntMax, PtrDiff, Double, LongDouble, Pointer };

bool IsFlag(wchar_t c) { return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

constexpr size_t kFirstCapacity = 512;
constexpr size_t kMaxCapacity = size_t{1} << 21;

// A width or precision at or above this can never give a result that fits:
// the C library would pad it out on every try before failing.
constexpr size_t kMaxCount = kMaxCapacity - 1;

// Reads a width or precision: '*' or a run of digits. False when the digits
// ask for more characters than a result may hold. A '*' is noted as one more
// int argument, which FormatWide checks against the same limit.
bool CopyCount(const wchar_t*& p, std::wstring& strOut, std::vector<ArgKind>& vecArgs) {
  if (*p == L'*') {
    strOut.push_back(*p++);
    vecArgs.push_back(ArgKind::Count);
    return true;
  }
  size_t nValue = 0;
  while (IsDigit(*p)) {
    nValue = nValue * 10 + static_cast<size_t>(*p - L'0');
    if (nValue > kMaxCount) return false;
    strOut.push_back(*p++);
  }
  return true;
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

ArgKind IntegerKind(Size size) {
  switch (size) {
    case Size::LongLong:
      return ArgKind::LongLong;
    case Size::SizeT:
      return ArgKind::SizeT;
    case Size::IntMax:
      return ArgKind::IntMax;
    case Size::PtrDiff:
      return ArgKind::PtrDiff;
    default:
      return ArgKind::Int;  // char and short arrive promoted to int
  }
}

// The argument a valid conversion cConv with prefix size takes.
ArgKind KindOf(wchar_t cConv, Size size) {
  switch (cConv) {
    case L'd':
    case L'i':
    case L'o':
    case L'u':
    case L'x':
    case L'X':
      return IntegerKind(size);
    case L'c':
    case L'C':
      return ArgKind::Int;  // char promoted to int, or wint_t of the same size
    case L'p':
    case L's':
    case L'S':
      return ArgKind::Pointer;
    default:
      return size == Size::LongDouble ? ArgKind::LongDouble : ArgKind::Double;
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

// Reads the arguments in the order vecArgs gives and checks every '*' count
// (a negative width means left-aligned, a negative precision none at all).
bool CountsFit(const std::vector<ArgKind>& vecArgs, va_list args) {
  va_list walk;
  va_copy(walk, args);
  bool bFit = true;
  for (ArgKind kind : vecArgs) {
    switch (kind) {
      case ArgKind::Count: {
        const long long llCount = va_arg(walk, int);
        if ((llCount < 0 ? -llCount : llCount) > static_cast<long long>(kMaxCount)) bFit = false;
        break;
      }
      case ArgKind::Int:
        va_arg(walk, int);
        break;
      case ArgKind::LongLong:
        va_arg(walk, long long);
        break;
      case ArgKind::SizeT:
        va_arg(walk, size_t);
        break;
      case ArgKind::IntMax:
        va_arg(walk, intmax_t);
        break;
      case ArgKind::PtrDiff:
        va_arg(walk, ptrdiff_t);
        break;
      case ArgKind::Double:
        va_arg(walk, double);
        break;
      case ArgKind::LongDouble:
        va_arg(walk, long double);
        break;
      case ArgKind::Pointer:
        va_arg(walk, void*);
        break;
    }
    if (!bFit) break;
  }
  va_end(walk);
  return bFit;
}

bool Translate(const wchar_t* pszFormat, std::wstring& strOut, std::vector<ArgKind>& vecArgs) {
  strOut.clear();
  vecArgs.clear();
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
    if (!CopyCount(p, strOut, vecArgs)) return false;
    if (*p == L'.') {
      strOut.push_back(*p++);
      if (!CopyCount(p, strOut, vecArgs)) return false;
    }
    const Size size = ReadSize(p);
    if (*p == L'\0' || !AppendConversion(*p, size, strOut)) return false;
    vecArgs.push_back(KindOf(*p, size));
    ++p;
  }
  return true;
}

// The C library's wide printf of the translated format; strOut is empty.
int FormatWithPrintf(std::wstring& strOut, const wchar_t* pszFormat, va_list args) {
  std::wstring strFormat;
  std::vector<ArgKind> vecArgs;
  if (!Translate(pszFormat, strFormat, vecArgs) || !CountsFit(vecArgs, args)) return -1;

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

}  // namespace

bool TranslateFormat(const wchar_t* pszFormat, std::wstring& strOut) {
  std::vector<ArgKind> vecArgs;
  return Translate(pszFormat, strOut, vecArgs);
}

int FormatWide(std::wstring& strOut, const wchar_t* pszFormat, va_list args) {
  // Most formats need no wide printf at all.
  const FastResult fast = FormatFastWide(strOut, pszFormat, args, kMaxCapacity);
  if (fast == FastResult::Done) return static_cast<int>(strOut.size());
  strOut.clear();
  if (fast == FastResult::TooLong) return -1;
  return FormatWithPrintf(strOut, pszFormat, args);
}

int FormatUtf8(std::string& strOut, const wchar_t* pszFormat, va_list args) {
  size_t nChars = 0;
  const FastResult fast = FormatFastUtf8(strOut, pszFormat, args, kMaxCapacity, nChars);
  if (fast == FastResult::Done) return static_cast<int>(nChars);
  if (fast == FastResult::TooLong) return -1;
  std::wstring strWide;
  const int nResult = FormatWithPrintf(strWide, pszFormat, args);
  if (nResult < 0) return -1;
  platform::utf8::Encode(strWide.data(), strWide.size(), strOut, true);
  return nResult;
}

}  // namespace tov::format
