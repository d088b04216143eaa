/*
 * Formats a registry document as the text of an export file that CRegFileReader can read back.
 * Write goes through the keys and calls FormatValue for each value; that puts the name in front
 * and leaves the data to FormatData. FormatData prefers the readable forms, quoted text and
 * dword:, and falls back to a hex list when these would not reproduce the stored bytes exactly.
 */
#include "tools/tovreg/RegFileWriter.h"

#include <cwchar>

#include "tools/tovreg/RegText.h"

namespace tovreg {
namespace {

// Hex lists wrap before this column, going on in the next line, indented.
constexpr size_t kWrapColumn = 77;

std::wstring Quote(const std::wstring& str) {
  std::wstring strOut = L"\"";
  for (wchar_t c : str) {
    if (c == L'\\' || c == L'"') strOut += L'\\';
    strOut += c;
  }
  return strOut + L"\"";
}

bool HasLineBreak(const std::wstring& str) { return str.find_first_of(L"\r\n") != std::wstring::npos; }

// nColumn is the width already used by the name and the equals sign. With "a"=hex: in front, 8
// characters, the first line takes 23 bytes, as 8 + 23 * 3 = 77; later lines start at column 2 and
// take 25.
std::wstring HexList(const std::wstring& strPrefix, const std::vector<BYTE>& vecBytes, size_t nColumn) {
  std::wstring strOut = strPrefix;
  nColumn += strPrefix.size();
  for (size_t i = 0; i < vecBytes.size(); ++i) {
    wchar_t szByte[4];
    std::swprintf(szByte, 4, L"%02x", vecBytes[i]);
    strOut += szByte;
    nColumn += 2;
    // A break comes only after a comma with another byte to follow, so the list never ends in a
    // backslash.
    if (i + 1 < vecBytes.size()) {
      strOut += L',';
      ++nColumn;
      if (nColumn >= kWrapColumn) {
        strOut += L"\\\n  ";
        nColumn = 2;
      }
    }
  }
  return strOut;
}

std::wstring TypePrefix(DWORD dwType) {
  if (dwType == REG_BINARY) return L"hex:";
  wchar_t szPrefix[20];
  std::swprintf(szPrefix, 20, L"hex(%x):", dwType);
  return szPrefix;
}

}  // namespace

bool CRegFileWriter::FormatData(const RegValueEntry& value, size_t nColumn, std::wstring& strData) {
  if (value.bDelete) {
    strData = L"-";
    return true;
  }
  std::wstring strText;
  // Text that lacks its final NUL, or holds a line break or an inner NUL, falls through to hex(1):
  // so that its exact content is kept.
  if (value.dwType == REG_SZ && DataToPlainText(value.vecData, strText)) {
    strData = Quote(strText);
    return true;
  }
  // A REG_DWORD of another size is written as hex(4): with its bytes as they are. The four bytes
  // are stored low first, so they are printed from v[3] down.
  if (value.dwType == REG_DWORD && value.vecData.size() == 4) {
    const std::vector<BYTE>& v = value.vecData;
    wchar_t szData[20];
    std::swprintf(szData, 20, L"dword:%02x%02x%02x%02x", v[3], v[2], v[1], v[0]);
    strData = szData;
    return true;
  }
  std::vector<BYTE> vecBytes = value.vecData;
  if (value.dwType == REG_SZ || value.dwType == REG_EXPAND_SZ || value.dwType == REG_MULTI_SZ) {
    // The file needs UTF-16LE, while the stored data consists of wchar_t units.
    if (!DataToUtf16(value.vecData, vecBytes)) return false;
  }
  strData = HexList(TypePrefix(value.dwType), vecBytes, nColumn);
  return true;
}

bool CRegFileWriter::FormatValue(const RegValueEntry& value, std::wstring& strLine, std::string& strError) {
  // The reader splits the file into lines before it looks at quotes, so a line break in a name
  // would cut the entry in two.
  if (HasLineBreak(value.strName)) {
    strError = "value name with a line break cannot be written: " + ToUtf8(Quote(value.strName));
    return false;
  }
  strLine = value.strName.empty() ? L"@=" : Quote(value.strName) + L"=";
  std::wstring strData;
  if (!FormatData(value, strLine.size(), strData)) {
    strError = "string data of value " + ToUtf8(Quote(value.strName)) + " is not whole wide characters";
    return false;
  }
  strLine += strData;
  return true;
}

bool CRegFileWriter::Write(const RegDocument& doc, std::string& strOut, std::string& strError) {
  std::wstring strText = L"Windows Registry Editor Version 5.00\n";
  for (const RegKeyEntry& key : doc.vecKeys) {
    std::wstring strName = KeyDisplayName(key.hRoot, key.strPath);
    if (HasLineBreak(strName)) {
      strError = "key name with a line break cannot be written: " + ToUtf8(strName);
      return false;
    }
    strText += L"\n[" + std::wstring(key.bDelete ? L"-" : L"") + strName + L"]\n";
    for (const RegValueEntry& value : key.vecValues) {
      std::wstring strLine;
      if (!FormatValue(value, strLine, strError)) {
        strError = ToUtf8(strName) + ": " + strError;
        return false;
      }
      strText += strLine + L"\n";
    }
  }
  // strOut is assigned only here, so a failed call leaves it untouched.
  strOut = ToUtf8(strText);
  return true;
}

}  // namespace tovreg
