// CTovString: the agent's wide string value type.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "FcoeAgent/TovExport.h"

// A wide string (wchar_t, UTF-32 on Linux) with the few helpers the agent
// needs. Holds exactly one std::wstring. Copies stop at the first NUL.
// Not thread-safe: a string shared between threads is guarded by its owner.
class TOV_API CTovString {
 public:
  CTovString();
  CTovString(const CTovString& other);
  // Takes other's text (up to its first NUL, as a copy would); other is
  // left empty. Lets records and vectors of them move instead of copying.
  CTovString(CTovString&& other) noexcept;
  CTovString(const int& nValue);
  CTovString(const wchar_t* psz);
  CTovString(wchar_t* const psz);
  ~CTovString();

  CTovString& operator=(const int& nValue);
  CTovString& operator=(const CTovString& other);
  CTovString& operator=(CTovString&& other) noexcept;
  CTovString& operator=(const std::wstring& str);
  CTovString& operator=(const wchar_t* psz);

  operator const wchar_t*() const;

  void ClearString();
  // Returns a heap copy the caller owns and deletes.
  CTovString* Copy() const;
  int IsEmpty() const;
  size_t Length() const;

  bool operator==(const CTovString& other) const;
  bool operator==(const wchar_t* psz) const;
  bool operator<(const CTovString& other) const;
  CTovString operator+(const CTovString& other) const;

  bool CompareI(CTovString other) const;
  void MakeUpper();
  void MakeLower();

  // Windows printf conventions: "%s" is a wide string, "%c" a wide character,
  // "I64" a 64-bit size prefix. Returns the length, or a negative value.
  int FormatString(const wchar_t* pszFormat, ...);
  int FormatString(const wchar_t* pszFormat, va_list args);

  // Appends the pieces between occurrences of cDelimiter to vecOut.
  bool Split(char cDelimiter, std::vector<CTovString>& vecOut) const;

  // Replaces the content with the built-in text of the given id.
  int LoadCommonResString(unsigned int uId);

  // WideCharToMultiByte / MultiByteToWideChar contracts, UTF-8 (65001) only.
  static int TovWideCharToMultiByte(unsigned int uCodePage, unsigned long dwFlags, const wchar_t* pszSource,
                                    int nSourceLen, char* pszDest, int nDestSize, const char* pszDefaultChar,
                                    int* pbUsedDefault);
  static int TovMultiByteToWideChar(unsigned int uCodePage, unsigned long dwFlags, const char* pszSource,
                                    int nSourceLen, wchar_t* pszDest, int nDestSize);

  const std::wstring& Str() const { return m_str; }

 private:
  std::wstring m_str;
};
