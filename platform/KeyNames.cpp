#include "platform/KeyNames.h"

namespace tov::platform {
namespace {

wchar_t FoldLatinExtendedA(wchar_t c) {
  // U+0100..U+017F pair capitals with the following small letter, except
  // the stretches U+0139..U+0148 and U+0179..U+017E, which are shifted by
  // one, and a few letters without a partner.
  if (c == 0x0130 || c == 0x0131 || c == 0x0138 || c == 0x0149 || c == 0x017F) return c;
  if (c == 0x0178) return 0x00FF;
  bool bShifted = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
  bool bCapital = bShifted ? (c % 2 == 1) : (c % 2 == 0);
  return bCapital ? static_cast<wchar_t>(c + 1) : c;
}

wchar_t FoldChar(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c + 0x20);
  if (c < 0x00C0) return c;
  if (c <= 0x00DE) return c == 0x00D7 ? c : static_cast<wchar_t>(c + 0x20);
  if (c >= 0x0100 && c <= 0x017F) return FoldLatinExtendedA(c);
  if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) return static_cast<wchar_t>(c + 0x20);
  if (c >= 0x0400 && c <= 0x040F) return static_cast<wchar_t>(c + 0x50);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<wchar_t>(c + 0x20);
  return c;
}

void AppendUtf8(char32_t cp, std::string& strOut) {
  if (cp < 0x80) {
    strOut += static_cast<char>(cp);
  } else if (cp < 0x800) {
    strOut += static_cast<char>(0xC0 | (cp >> 6));
    strOut += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    strOut += static_cast<char>(0xE0 | (cp >> 12));
    strOut += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    strOut += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    strOut += static_cast<char>(0xF0 | (cp >> 18));
    strOut += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    strOut += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    strOut += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the sequence a lead byte starts, 0 for a byte that cannot lead.
size_t SequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

}  // namespace

LONG SplitKeyPath(const wchar_t* pszPath, std::vector<std::wstring>& vecNames) {
  vecNames.clear();
  if (pszPath == nullptr || *pszPath == L'\0') return ERROR_SUCCESS;
  std::wstring strPath(pszPath);
  if (strPath.back() == L'\\') strPath.pop_back();
  size_t nStart = 0;
  while (true) {
    size_t nEnd = strPath.find(L'\\', nStart);
    std::wstring strName = strPath.substr(nStart, nEnd == std::wstring::npos ? nEnd : nEnd - nStart);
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

bool WideToUtf8(const std::wstring& strIn, std::string& strOut) {
  strOut.clear();
  strOut.reserve(strIn.size());
  for (wchar_t c : strIn) {
    auto cp = static_cast<char32_t>(c);
    if (cp > 0x10FFFF) return false;
    AppendUtf8(cp, strOut);
  }
  return true;
}

bool Utf8ToWide(const std::string& strIn, std::wstring& strOut) {
  strOut.clear();
  strOut.reserve(strIn.size());
  size_t i = 0;
  while (i < strIn.size()) {
    auto b = static_cast<unsigned char>(strIn[i]);
    size_t n = SequenceLength(b);
    if (n == 0 || i + n > strIn.size()) return false;
    char32_t cp = n == 1 ? b : (b & (0x7F >> n));
    for (size_t k = 1; k < n; ++k) {
      auto cb = static_cast<unsigned char>(strIn[i + k]);
      if ((cb & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cb & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[n] || cp > 0x10FFFF) return false;
    strOut += static_cast<wchar_t>(cp);
    i += n;
  }
  return true;
}

}  // namespace tov::platform
