/*
 * Holds wide text in one std::wstring, m_str, and converts between wide text and UTF-8. Null wide
 * pointers count as empty text in construction, assignment and comparison, and copies and moves
 * end at the first NUL. Case changes and case-blind comparison touch ASCII letters only. The two
 * conversion functions leave m_str alone: they check their arguments, measure the result, and
 * write to the caller's buffer only once it is known to fit.
 */
#include "FcoeAgent/TovString.h"

#include <cstdint>
#include <cwchar>
#include <functional>
#include <new>
#include <string>
#include <utility>

#include "Common/Src/TovCommonTexts.h"
#include "Common/Src/TovFormat.h"
#include "platform/Utf8.h"

namespace {

constexpr unsigned int kCodePageUtf8 = 65001;

// Letters outside ASCII are left as they are: the agent compares names,
// GUIDs and WWNs, and a locale-free rule keeps results the same everywhere.
wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }
wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

const wchar_t* OrEmpty(const wchar_t* psz) { return psz != nullptr ? psz : L""; }

// A copy takes the text up to the first NUL; a move keeps the same rule.
void CutAtNul(std::wstring& str) noexcept {
  // With the five characters "ab", NUL, "cd", wcslen gives 2 and the string shrinks to "ab". It
  // can only shrink, so no memory is needed and the noexcept moves can call it.
  const size_t nEnd = std::wcslen(str.c_str());
  if (nEnd != str.size()) str.resize(nEnd);
}

// The common checks of both conversions: only UTF-8, no flags, no default
// character, a source, a source length of -1 or above 0, and a destination
// that exists when its size is not 0.
bool ValidConversionArgs(unsigned int uCodePage, unsigned long dwFlags, const void* pSource, int nSourceLen,
                         const void* pDest, int nDestSize) {
  // A destination size of 0 asks for the needed length, which is why a null destination is
  // accepted then. A source length of 0 or -2 is refused.
  return uCodePage == kCodePageUtf8 && dwFlags == 0 && pSource != nullptr && (nSourceLen == -1 || nSourceLen > 0) &&
         nDestSize >= 0 && (nDestSize == 0 || pDest != nullptr);
}

}  // namespace

CTovString::CTovString() = default;
CTovString::CTovString(const CTovString& other) : m_str(other.m_str.c_str()) {}
// The source is cleared explicitly because the standard leaves a moved-from string with
// unspecified content.
CTovString::CTovString(CTovString&& other) noexcept : m_str(std::move(other.m_str)) {
  other.m_str.clear();
  CutAtNul(m_str);
}
CTovString::CTovString(const int& nValue) : m_str(std::to_wstring(nValue)) {}
CTovString::CTovString(const wchar_t* psz) : m_str(OrEmpty(psz)) {}
CTovString::CTovString(wchar_t* const psz) : m_str(OrEmpty(psz)) {}
CTovString::~CTovString() = default;

CTovString& CTovString::operator=(const int& nValue) {
  m_str = std::to_wstring(nValue);
  return *this;
}

CTovString& CTovString::operator=(const CTovString& other) {
  if (this != &other) m_str.assign(other.m_str.c_str());
  return *this;
}

CTovString& CTovString::operator=(CTovString&& other) noexcept {
  // Without this test, moving a string onto itself would clear its own text.
  if (this != &other) {
    m_str.swap(other.m_str);
    other.m_str.clear();
    CutAtNul(m_str);
  }
  return *this;
}

// Unlike the pointer and copy assignments, this keeps characters after an embedded NUL.
CTovString& CTovString::operator=(const std::wstring& str) {
  m_str.erase();
  m_str.append(str);
  return *this;
}

CTovString& CTovString::operator=(const wchar_t* psz) {
  psz = OrEmpty(psz);
  const wchar_t* const pBegin = m_str.data();
  // std::less orders even unrelated pointers, which the plain operators do not promise. The + 1
  // takes in the terminator: for "abc", psz may be pBegin + 3, which yields the empty string.
  if (std::less_equal<const wchar_t*>()(pBegin, psz) && std::less<const wchar_t*>()(psz, pBegin + m_str.size() + 1)) {
    // psz points into m_str itself: a temporary keeps that safe.
    m_str = std::wstring(psz);
  } else {
    // In place, so that a string assigned again and again (a record filled
    // anew on each refresh) keeps its buffer.
    m_str.assign(psz);
  }
  return *this;
}

// The pointer stays valid only until the string is changed or destroyed.
CTovString::operator const wchar_t*() const { return m_str.c_str(); }

void CTovString::ClearString() { m_str.clear(); }

// The caller owns the new object and must allow for null, returned when there is no memory for it.
CTovString* CTovString::Copy() const { return new (std::nothrow) CTovString(*this); }

int CTovString::IsEmpty() const { return m_str.empty() ? 1 : 0; }

size_t CTovString::Length() const { return m_str.length(); }

bool CTovString::operator==(const CTovString& other) const { return m_str == other.m_str; }

bool CTovString::operator==(const wchar_t* psz) const { return m_str == OrEmpty(psz); }

bool CTovString::operator<(const CTovString& other) const { return m_str < other.m_str; }

CTovString CTovString::operator+(const CTovString& other) const {
  CTovString strResult;
  strResult.m_str = m_str + other.m_str;
  return strResult;
}

// The length test comes first so that one index is valid in both strings. "Eth0" matches "ETH0",
// but accented letters match only in the same case.
bool CTovString::CompareI(CTovString other) const {
  if (m_str.length() != other.m_str.length()) return false;
  for (size_t i = 0; i < m_str.length(); ++i) {
    if (AsciiLower(m_str[i]) != AsciiLower(other.m_str[i])) return false;
  }
  return true;
}

void CTovString::MakeUpper() {
  for (wchar_t& c : m_str) c = AsciiUpper(c);
}

void CTovString::MakeLower() {
  for (wchar_t& c : m_str) c = AsciiLower(c);
}

int CTovString::FormatString(const wchar_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  const int nResult = FormatString(pszFormat, args);
  va_end(args);
  return nResult;
}

int CTovString::FormatString(const wchar_t* pszFormat, va_list args) {
  try {
    return tov::format::FormatWide(m_str, pszFormat, args);
  } catch (...) {
    // A failed format leaves an empty string, not the old or half-written text.
    m_str.clear();
    return -1;
  }
}

// Pieces are appended to vecOut without clearing it. "a,,b" gives "a", "" and "b", and "a," gives
// "a" and ""; an empty string adds nothing and returns false.
bool CTovString::Split(char cDelimiter, std::vector<CTovString>& vecOut) const {
  if (m_str.empty()) return false;
  // Going through unsigned char stops a negative char from being sign-extended: byte 0xE9 becomes
  // character 0xE9.
  const auto chDelimiter = static_cast<wchar_t>(static_cast<unsigned char>(cDelimiter));
  size_t nStart = 0;
  for (;;) {
    const size_t nEnd = m_str.find(chDelimiter, nStart);
    CTovString strPiece;
    strPiece.m_str = m_str.substr(nStart, nEnd == std::wstring::npos ? std::wstring::npos : nEnd - nStart);
    vecOut.push_back(strPiece);
    if (nEnd == std::wstring::npos) return true;
    nStart = nEnd + 1;
  }
}

int CTovString::LoadCommonResString(unsigned int uId) {
  const wchar_t* pszText = tov::texts::FindCommonText(uId);
  // When no text is found the string becomes empty and the result is 0.
  m_str = OrEmpty(pszText);
  return static_cast<int>(m_str.length());
}

int CTovString::TovWideCharToMultiByte(unsigned int uCodePage, unsigned long dwFlags, const wchar_t* pszSource,
                                       int nSourceLen, char* pszDest, int nDestSize, const char* pszDefaultChar,
                                       int* pbUsedDefault) {
  if (!ValidConversionArgs(uCodePage, dwFlags, pszSource, nSourceLen, pszDest, nDestSize) ||
      pszDefaultChar != nullptr || pbUsedDefault != nullptr) {
    return 0;
  }
  // With -1 the terminator is counted and converted too, so "ab" needs 3 bytes. With an explicit
  // length no terminator is added.
  const size_t nCount = nSourceLen == -1 ? std::wcslen(pszSource) + 1 : static_cast<size_t>(nSourceLen);
  const long long nNeeded = tov::platform::utf8::EncodedLength(pszSource, nCount);
  if (nNeeded < 0 || nNeeded > INT32_MAX) return 0;
  if (nDestSize == 0) return static_cast<int>(nNeeded);
  // A buffer that is too small is left unwritten and gives 0, never a cut text.
  if (nNeeded > nDestSize) return 0;
  try {
    std::string strBytes;
    tov::platform::utf8::Encode(pszSource, nCount, strBytes, false);
    strBytes.copy(pszDest, strBytes.size());
    return static_cast<int>(strBytes.size());
  } catch (...) {
    return 0;
  }
}

int CTovString::TovMultiByteToWideChar(unsigned int uCodePage, unsigned long dwFlags, const char* pszSource,
                                       int nSourceLen, wchar_t* pszDest, int nDestSize) {
  if (!ValidConversionArgs(uCodePage, dwFlags, pszSource, nSourceLen, pszDest, nDestSize)) return 0;
  const size_t nCount =
      nSourceLen == -1 ? std::char_traits<char>::length(pszSource) + 1 : static_cast<size_t>(nSourceLen);
  // ASCII (device names, serial numbers) is its own code points: widened
  // in place, without a decoded copy.
  size_t nAscii = 0;
  while (nAscii < nCount && static_cast<unsigned char>(pszSource[nAscii]) < 0x80) ++nAscii;
  // "eth0" with length -1 is 5 bytes including the terminator and gives 5 wide characters. A
  // longer count than int can hold skips this branch, since the result is returned as int.
  if (nAscii == nCount && nCount <= static_cast<size_t>(INT32_MAX)) {
    const int nNeeded = static_cast<int>(nCount);
    if (nDestSize == 0) return nNeeded;
    if (nNeeded > nDestSize) return 0;
    for (size_t i = 0; i < nCount; ++i) pszDest[i] = static_cast<wchar_t>(static_cast<unsigned char>(pszSource[i]));
    return nNeeded;
  }
  // Other text is decoded into a string of its own, so the destination stays untouched if decoding
  // fails or the result does not fit. Bytes C3 A9 00 become two wide characters, the letter and
  // the terminator.
  std::wstring strWide;
  try {
    if (!tov::platform::utf8::Decode(pszSource, nCount, strWide)) return 0;
  } catch (...) {
    return 0;
  }
  if (strWide.size() > static_cast<size_t>(INT32_MAX)) return 0;
  const int nNeeded = static_cast<int>(strWide.size());
  if (nDestSize == 0) return nNeeded;
  if (nNeeded > nDestSize) return 0;
  strWide.copy(pszDest, strWide.size());
  return nNeeded;
}
