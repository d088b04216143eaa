// FormatString on any format. Every argument it may take is a pointer to one
// short wide text, which every conversion can read safely: as a text, a
// number, a character or a pointer. Formats with more conversions than there
// are arguments are left out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Common/Src/TovFormat.h"
#include "FcoeAgent/TovString.h"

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
  std::wstring strTranslated;
  const bool bTranslated = tov::format::TranslateFormat(strFormat.c_str(), strTranslated);
  if (nResult >= 0 && (!bTranslated || static_cast<std::size_t>(nResult) != str.Str().size())) std::abort();
  if (nResult < 0 && !str.IsEmpty()) std::abort();
  return 0;
}
