/*
 * Turns a type name and its data text into the type code and raw bytes of a store value.
 * ParseTypedData matches the upper-cased name, sets the type, then passes the text to the helper
 * that fits. A failed call may leave a new type or some bytes behind, so the entry counts only
 * when true comes back.
 */
#include "tools/tovreg/ValueText.h"

#include <cstdlib>

#include "platform/KeyNames.h"
#include "tools/tovreg/RegText.h"

namespace tovreg {
namespace {

std::string Upper(std::string str) {
  for (char& c : str) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return str;
}

// Base 0 lets the prefix choose the base: "255" and "0xff" both give 255. Signs are refused first
// because wcstoull would wrap "-1" to a huge value.
bool ParseNumber(const std::wstring& strData, unsigned long long ullMax, unsigned long long& ullValue) {
  if (strData.empty() || strData[0] == L'-' || strData[0] == L'+') return false;
  wchar_t* pszEnd = nullptr;
  ullValue = std::wcstoull(strData.c_str(), &pszEnd, 0);
  return *pszEnd == L'\0' && ullValue <= ullMax;
}

bool ParseBytes(const std::wstring& strData, std::vector<BYTE>& vecBytes) {
  std::wstring strDigits;
  for (wchar_t c : strData) {
    if (c != L',' && c != L' ') strDigits += c;
  }
  if (strDigits.size() % 2 != 0) return false;
  for (size_t i = 0; i < strDigits.size(); i += 2) {
    wchar_t* pszEnd = nullptr;
    std::wstring strByte = strDigits.substr(i, 2);
    unsigned long ulByte = std::wcstoul(strByte.c_str(), &pszEnd, 16);
    // A pair such as "1g" stops the conversion early and fails; wcstoul would take "+1" as a
    // number, hence the sign check.
    if (*pszEnd != L'\0' || strByte[0] == L'-' || strByte[0] == L'+') return false;
    vecBytes.push_back(static_cast<BYTE>(ulByte));
  }
  return true;
}

// Pieces may be empty: "a\0b" gives "a" and "b", "a\0" gives "a" and "".
std::vector<std::wstring> SplitTexts(const std::wstring& strData) {
  std::vector<std::wstring> vecTexts;
  size_t nStart = 0;
  while (true) {
    size_t nSep = strData.find(L"\\0", nStart);
    vecTexts.push_back(strData.substr(nStart, nSep == std::wstring::npos ? nSep : nSep - nStart));
    if (nSep == std::wstring::npos) return vecTexts;
    nStart = nSep + 2;
  }
}

void LittleEndian(unsigned long long ullValue, size_t nBytes, std::vector<BYTE>& vecData) {
  for (size_t i = 0; i < nBytes; ++i) vecData.push_back(static_cast<BYTE>(ullValue >> (8 * i)));
}

}  // namespace

bool ParseTypedData(const std::string& strType, const std::wstring& strData, RegValueEntry& value,
                    std::string& strError) {
  std::string strName = Upper(strType);
  // ParseBytes and LittleEndian append, so old data must go first.
  value.vecData.clear();
  unsigned long long ullValue = 0;
  if (strName == "REG_SZ" || strName == "REG_EXPAND_SZ") {
    value.dwType = strName == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
    value.vecData = TextToData(strData);
  } else if (strName == "REG_MULTI_SZ") {
    value.dwType = REG_MULTI_SZ;
    // SplitTexts returns one empty text for empty input, which would add a second NUL; an empty
    // list leaves just the closing one.
    value.vecData = strData.empty() ? MultiTextToData({}) : MultiTextToData(SplitTexts(strData));
  } else if (strName == "REG_DWORD" || strName == "REG_QWORD") {
    bool bDword = strName == "REG_DWORD";
    value.dwType = bDword ? REG_DWORD : REG_QWORD;
    if (!ParseNumber(strData, bDword ? 0xFFFFFFFFull : ~0ull, ullValue)) {
      strError = "not a number for " + strName + ": " + ToUtf8(strData);
      return false;
    }
    LittleEndian(ullValue, bDword ? 4 : 8, value.vecData);
  } else if (strName == "REG_BINARY" || strName == "REG_NONE") {
    value.dwType = strName == "REG_BINARY" ? REG_BINARY : REG_NONE;
    if (!ParseBytes(strData, value.vecData)) {
      strError = "not hex bytes: " + ToUtf8(strData);
      return false;
    }
  } else {
    strError = "unknown value type: " + strType;
    return false;
  }
  return true;
}

}  // namespace tovreg
