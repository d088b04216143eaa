// The one conversion between wide text and UTF-8 used by every layer: the
// string class, the trace file, the key store, mutex and file names. Wide
// text is UTF-32 where wchar_t has 32 bits (Linux) and UTF-16 where it has
// 16 (Windows: a code point above U+FFFF is a surrogate pair). Strict in both
// directions: only Unicode scalar values (0..U+10FFFF without the surrogates
// U+D800..U+DFFF; on UTF-16 a lone surrogate) are text; UTF-8 input must use
// the shortest form of each of them and end on a whole sequence.
#pragma once

#include <cstddef>
#include <string>

namespace tov::platform::utf8 {

// A wchar_t that is on its own a Unicode scalar value (never one half of a
// surrogate pair).
bool IsScalarValue(wchar_t ch);

// Number of UTF-8 bytes of the nCount wide characters at psz; -1 when they
// hold something that is not a scalar value.
long long EncodedLength(const wchar_t* psz, size_t nCount);

// Appends the UTF-8 form of nCount wide characters to strOut. With
// bReplaceInvalid a non-scalar character becomes U+FFFD; without it the
// call fails (returns false) and strOut is unspecified.
bool Encode(const wchar_t* psz, size_t nCount, std::string& strOut, bool bReplaceInvalid);

// Decodes nCount bytes of UTF-8 and appends the code points to strOut.
// Returns false on the first invalid sequence (bad lead or continuation
// byte, overlong form, surrogate, value above U+10FFFF, cut sequence);
// strOut is then unspecified.
bool Decode(const char* psz, size_t nCount, std::wstring& strOut);

// The whole of strIn, replacing strOut; false as for Encode and Decode
// without replacement.
bool ToUtf8(const std::wstring& strIn, std::string& strOut);
bool FromUtf8(const std::string& strIn, std::wstring& strOut);

}  // namespace tov::platform::utf8
