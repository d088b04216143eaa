// FormatString on any format. Every argument it may take is a pointer to one
// short wide text, which every conversion can read safely: as a text, a
// number, a character or a pointer. Formats with more conversions than there
// are arguments are left out.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "Common/Src/TovFastFormat.h"
#include "Common/Src/TovFormat.h"
#include "FcoeAgent/TovString.h"
#include "platform/Utf8.h"

namespace {

// Where the direct formatting takes a format, its text must be the wide
// printf's of the translated format, and its UTF-8 form the encoding of it.
void CompareWithPrintf(const wchar_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  va_list argsFast;
  va_copy(argsFast, args);
  std::wstring strFast;
  const tov::format::FastResult result = tov::format::FormatFastWide(strFast, pszFormat, argsFast, 1u << 16);
  va_end(argsFast);
  if (result == tov::format::FastResult::Done) {
    std::wstring strTranslated;
    if (!tov::format::TranslateFormat(pszFormat, strTranslated)) std::abort();
    std::vector<wchar_t> vecBuffer(1u << 16);
    va_list argsPrintf;
    va_copy(argsPrintf, args);
    const int n = std::vswprintf(vecBuffer.data(), vecBuffer.size(), strTranslated.c_str(), argsPrintf);
    va_end(argsPrintf);
    if (n < 0 || strFast != std::wstring(vecBuffer.data(), static_cast<std::size_t>(n))) std::abort();
    va_list argsUtf8;
    va_copy(argsUtf8, args);
    std::string strUtf8;
    std::size_t nChars = 0;
    std::string strExpected;
    tov::platform::utf8::Encode(strFast.data(), strFast.size(), strExpected, true);
    if (tov::format::FormatFastUtf8(strUtf8, pszFormat, argsUtf8, 1u << 16, nChars) != result ||
        strUtf8 != strExpected || nChars != strFast.size()) {
      std::abort();
    }
    va_end(argsUtf8);
  }
  va_end(args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  std::wstring strFormat;
  std::size_t nPercent = 0;
  for (std::size_t i = 0; i < nSize; ++i) {
    const wchar_t c = static_cast<wchar_t>(pData[i]);  // each byte one character: formats are mostly ASCII
    nPercent += c == L'%' ? 1 : 0;
    strFormat += c == L'\0' ? L' ' : c;
  }
  if (nPercent > 12) return 0;  // each conversion takes at most three arguments ('*', '.*', the value)

  const wchar_t* p = L"fuzz";
  CTovString str(L"previous");
  const int nResult = str.FormatString(strFormat.c_str(), p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p,
                                       p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p);
  // The direct formatting against the wide printf, on the same arguments
  // (a double is read from wherever the argument list keeps them, the same
  // bytes for both).
  CompareWithPrintf(strFormat.c_str(), p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p,
                    p, p, p, p, p, p, p, p, p, p);
  std::wstring strTranslated;
  const bool bTranslated = tov::format::TranslateFormat(strFormat.c_str(), strTranslated);
  if (nResult >= 0 && (!bTranslated || static_cast<std::size_t>(nResult) != str.Str().size())) std::abort();
  if (nResult < 0 && !str.IsEmpty()) std::abort();
  return 0;
}
