/*
 * Splits key paths into checked names and folds names to one case by fixed code point ranges,
 * without consulting the locale. FoldName works character by character, so a folded name keeps its
 * length.
 */
#include "platform/KeyNames.h"

namespace tov::platform {
namespace {

wchar_t FoldLatinExtendedA(wchar_t c) {
  // U+0100..U+017F pair capitals with the following small letter, except
  // the stretches U+0139..U+0148 and U+0179..U+017E, which are shifted by
  // one, and a few letters without a partner.
  if (c == 0x0130 || c == 0x0131 || c == 0x0138 || c == 0x0149 || c == 0x017F) return c;
  // The small partner of this capital lies in Latin-1, outside the block.
  if (c == 0x0178) return 0x00FF;
  bool bShifted = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
  // Capitals are even in the plain stretches (0x0100 becomes 0x0101) and odd in the shifted ones
  // (0x0139 becomes 0x013A).
  bool bCapital = bShifted ? (c % 2 == 1) : (c % 2 == 0);
  return bCapital ? static_cast<wchar_t>(c + 1) : c;
}

wchar_t FoldChar(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c + 0x20);
  if (c < 0x00C0) return c;
  // 0x00D7 is the multiplication sign, which sits among the capitals but has no small form.
  if (c <= 0x00DE) return c == 0x00D7 ? c : static_cast<wchar_t>(c + 0x20);
  if (c >= 0x0100 && c <= 0x017F) return FoldLatinExtendedA(c);
  if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) return static_cast<wchar_t>(c + 0x20);
  if (c >= 0x0400 && c <= 0x040F) return static_cast<wchar_t>(c + 0x50);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<wchar_t>(c + 0x20);
  return c;
}

}  // namespace

LONG SplitKeyPath(const wchar_t* pszPath, std::vector<std::wstring>& vecNames) {
  vecNames.clear();
  if (pszPath == nullptr || *pszPath == L'\0') return ERROR_SUCCESS;
  std::wstring strPath(pszPath);
  // Only one backslash is dropped, so a path of a single backslash becomes an empty name and is
  // refused below.
  if (strPath.back() == L'\\') strPath.pop_back();
  size_t nStart = 0;
  while (true) {
    size_t nEnd = strPath.find(L'\\', nStart);
    std::wstring strName = strPath.substr(nStart, nEnd == std::wstring::npos ? nEnd : nEnd - nStart);
    // On this error vecNames still holds the names split off before the bad one.
    if (strName.empty() || strName.size() > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
    vecNames.push_back(std::move(strName));
    if (nEnd == std::wstring::npos) return ERROR_SUCCESS;
    nStart = nEnd + 1;
  }
}

std::wstring FoldName(const std::wstring& strName) {
  std::wstring strFolded(strName);
  for (wchar_t& c : strFolded) c = FoldChar(c);
  return strFolded;
}

}  // namespace tov::platform
