// Exact conversion between wide text (UTF-32 code points in wchar_t) and
// UTF-8. Shared by the string class and the trace writer.
#pragma once

#include <cstddef>
#include <string>

namespace tov::utf8 {

// A wchar_t that is a Unicode scalar value: 0..0x10FFFF, no surrogates.
bool IsScalarValue(wchar_t ch);

// Number of UTF-8 bytes of the nCount wide characters at psz; -1 when one
// of them is not a scalar value.
long long EncodedLength(const wchar_t* psz, size_t nCount);

// Appends the UTF-8 form of nCount wide characters to strOut. With
// bReplaceInvalid a non-scalar character becomes U+FFFD; without it the
// call fails (returns false) and strOut is unspecified.
bool Encode(const wchar_t* psz, size_t nCount, std::string& strOut, bool bReplaceInvalid);

// Decodes nCount bytes of strict UTF-8 (no overlong forms, surrogates or
// values above 0x10FFFF, no cut sequences) and appends the code points to
// strOut. Returns false on the first invalid sequence.
bool Decode(const char* psz, size_t nCount, std::wstring& strOut);

}  // namespace tov::utf8
