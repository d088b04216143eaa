/*
 * Turns the bytes of a registry export file into a list of keys with their values. Parse decodes
 * the bytes, splits them into lines and hands these to a private reader object, whose Run walks
 * them with one index: a key line appends an entry, and a value line is joined, parsed and added
 * to the last entry. The header must come first, because it sets m_bVersion5, which later decides
 * how the bytes of string data are read. Helpers report errors through Fail, which takes the line
 * number from m_nLine, so Run sets that before it parses a line.
 */
#include "tools/tovreg/RegFileReader.h"

#include "platform/KeyNames.h"
#include "platform/KeyStore.h"
#include "tools/tovreg/RegText.h"

namespace tovreg {
namespace {

constexpr const wchar_t* kHeader5 = L"Windows Registry Editor Version 5.00";
constexpr const wchar_t* kHeader4 = L"REGEDIT4";

std::wstring Trim(const std::wstring& str) {
  size_t nStart = str.find_first_not_of(L" \t");
  if (nStart == std::wstring::npos) return L"";
  size_t nEnd = str.find_last_not_of(L" \t");
  return str.substr(nStart, nEnd - nStart + 1);
}

// Splits at line feeds and drops one carriage return before each, so "a\r\nb\n" gives "a", "b" and
// an empty last line. Because the loop runs while nStart <= size, empty text still gives one empty
// line.
std::vector<std::wstring> SplitLines(const std::wstring& strText) {
  std::vector<std::wstring> vecLines;
  size_t nStart = 0;
  while (nStart <= strText.size()) {
    size_t nEnd = strText.find(L'\n', nStart);
    if (nEnd == std::wstring::npos) nEnd = strText.size();
    std::wstring strLine = strText.substr(nStart, nEnd - nStart);
    if (!strLine.empty() && strLine.back() == L'\r') strLine.pop_back();
    vecLines.push_back(std::move(strLine));
    nStart = nEnd + 1;
  }
  return vecLines;
}

// Follows the quoted texts of a value line piece by piece, so that a line
// joined from many continuation lines is scanned once in all.
class QuoteTracker {
 public:
  // Takes in the piece now at the end of the joined line. True when the line
  // goes on in the next one: it ends in a backslash outside a quoted text.
  bool Continues(const std::wstring& strPiece) {
    for (size_t i = 0; i < strPiece.size(); ++i) {
      // Inside quotes a backslash also skips the character after it, so an escaped quote does not
      // end the text.
      if (m_bInText && strPiece[i] == L'\\') {
        ++i;
      } else if (strPiece[i] == L'"') {
        m_bInText = !m_bInText;
      }
    }
    return !m_bInText && !strPiece.empty() && strPiece.back() == L'\\';
  }

 private:
  bool m_bInText = false;
};

// Reads a quoted text starting at strLine[nPos] == '"'; nPos ends past the
// closing quote. Only \\ and \" are escapes; another backslash stays.
bool ReadQuoted(const std::wstring& strLine, size_t& nPos, std::wstring& strOut) {
  strOut.clear();
  for (++nPos; nPos < strLine.size(); ++nPos) {
    wchar_t c = strLine[nPos];
    if (c == L'"') {
      ++nPos;
      return true;
    }
    // The quoted text "C:\\a\b" becomes C:\a\b: the doubled backslash shrinks to one, and the one
    // before b is kept because b is neither a backslash nor a quote.
    if (c == L'\\' && nPos + 1 < strLine.size() && (strLine[nPos + 1] == L'\\' || strLine[nPos + 1] == L'"')) {
      c = strLine[++nPos];
    }
    strOut += c;
  }
  return false;
}

// Accepts bare hex digits in either case, without sign, prefix or spaces. Callers allow at most 8
// digits, so the result fits in 32 bits. After a false return ullValue must not be used: it may be
// unset or hold the digits before the bad one.
bool ParseHexNumber(const std::wstring& strDigits, size_t nMaxDigits, unsigned long long& ullValue) {
  if (strDigits.empty() || strDigits.size() > nMaxDigits) return false;
  ullValue = 0;
  for (wchar_t c : strDigits) {
    int nDigit = (c >= L'0' && c <= L'9')   ? c - L'0'
                 : (c >= L'a' && c <= L'f') ? c - L'a' + 10
                 : (c >= L'A' && c <= L'F') ? c - L'A' + 10
                                            : -1;
    if (nDigit < 0) return false;
    ullValue = ullValue * 16 + static_cast<unsigned>(nDigit);
  }
  return true;
}

bool IsStringType(DWORD dwType) { return dwType == REG_SZ || dwType == REG_EXPAND_SZ || dwType == REG_MULTI_SZ; }

}  // namespace

bool CRegFileReader::Parse(const std::string& strBytes, RegDocument& doc, std::string& strError) {
  doc.vecKeys.clear();
  std::wstring strText;
  if (!DecodeFile(strBytes, strText, strError)) return false;
  CRegFileReader reader(SplitLines(strText));
  if (reader.Run(doc)) return true;
  // Run adds keys as it goes, so those read before the error have to be dropped again.
  doc.vecKeys.clear();
  strError = reader.m_strError;
  return false;
}

// Returns false in every case, so that a caller can report and leave with one return statement.
bool CRegFileReader::Fail(const std::string& strWhat) {
  m_strError = "line " + std::to_string(m_nLine) + ": " + strWhat;
  return false;
}

bool CRegFileReader::Run(RegDocument& doc) {
  size_t nIndex = 0;
  if (!ReadHeader(nIndex)) return false;
  while (nIndex < m_vecLines.size()) {
    // Taken before JoinValueLine moves nIndex, so a value spread over several lines is reported
    // under its first one.
    m_nLine = static_cast<int>(nIndex) + 1;
    std::wstring strLine = Trim(m_vecLines[nIndex]);
    if (strLine.empty() || strLine[0] == L';') {
      ++nIndex;
    } else if (strLine[0] == L'[') {
      if (!ReadKeyLine(strLine, doc)) return false;
      ++nIndex;
    } else {
      if (doc.vecKeys.empty()) return Fail("a value before the first key");
      RegValueEntry value;
      value.nLine = m_nLine;
      // JoinValueLine advances nIndex past all the lines it used, which is why this branch has no
      // increment of its own.
      if (!ReadValueLine(JoinValueLine(nIndex), value)) return false;
      if (doc.vecKeys.back().bDelete) return Fail("a value under a key that is being deleted");
      doc.vecKeys.back().vecValues.push_back(std::move(value));
    }
  }
  return true;
}

bool CRegFileReader::ReadHeader(size_t& nIndex) {
  m_nLine = 1;
  // The header has to be the first line and is compared case-sensitively; a blank or comment line
  // above it is an error.
  std::wstring strHeader = m_vecLines.empty() ? L"" : Trim(m_vecLines[0]);
  if (strHeader == kHeader5) {
    m_bVersion5 = true;
  } else if (strHeader == kHeader4) {
    m_bVersion5 = false;
  } else {
    return Fail("expected \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");
  }
  nIndex = 1;
  return true;
}

bool CRegFileReader::ReadKeyLine(const std::wstring& strLine, RegDocument& doc) {
  // Run passes a line starting with [, so a lone [ fails here and the length is at least 2
  // afterwards. That keeps size() - 2 below from wrapping around.
  if (strLine.back() != L']') return Fail("a key line must end in ]");
  std::wstring strName = strLine.substr(1, strLine.size() - 2);
  RegKeyEntry key;
  key.nLine = m_nLine;
  if (!strName.empty() && strName[0] == L'-') {
    key.bDelete = true;
    strName.erase(0, 1);
  }
  if (!ParseKeyName(strName, key.hRoot, key.strPath)) return Fail("not a key of a known root: " + ToUtf8(strName));
  if (KeyDepth(key.strPath) > kMaxKeyDepth) {
    return Fail("the key is more than " + std::to_string(kMaxKeyDepth) + " levels deep");
  }
  doc.vecKeys.push_back(std::move(key));
  return true;
}

std::wstring CRegFileReader::JoinValueLine(size_t& nIndex) const {
  std::wstring strJoined = Trim(m_vecLines[nIndex++]);
  QuoteTracker quotes;
  bool bContinues = quotes.Continues(strJoined);
  while (bContinues && nIndex < m_vecLines.size()) {
    strJoined.pop_back();
    const std::wstring strPiece = Trim(m_vecLines[nIndex++]);
    bContinues = quotes.Continues(strPiece);
    strJoined += strPiece;
  }
  return strJoined;
}

bool CRegFileReader::ReadValueLine(const std::wstring& strLine, RegValueEntry& value) {
  size_t nPos = 0;
  // strLine can be empty, when a lone backslash is followed by a blank line. Index 0 then reads
  // the string's terminating NUL, and the line is refused below. For @ the name stays empty, which
  // stands for the key's default value.
  if (strLine[0] == L'@') {
    nPos = 1;
  } else if (strLine[0] == L'"') {
    if (!ReadQuoted(strLine, nPos, value.strName)) return Fail("the value name has no closing quote");
    if (value.strName.size() > tov::platform::kMaxValueNameChars) return Fail("the value name is too long");
    // The store takes names as C strings: it would keep only the part
    // before the NUL, another value than the file names.
    if (value.strName.find(L'\0') != std::wstring::npos) return Fail("the value name holds a NUL character");
  } else {
    return Fail("expected a key in [ ], a value name in quotes or @");
  }
  nPos = strLine.find_first_not_of(L" \t", nPos);
  if (nPos == std::wstring::npos || strLine[nPos] != L'=') return Fail("expected = after the value name");
  return ReadData(Trim(strLine.substr(nPos + 1)), value);
}

// Tries the forms in turn: a lone - for deletion, quoted text, dword: and the hex kinds. The
// prefixes are case-sensitive. Empty data matches none of them and ends as an unknown kind.
bool CRegFileReader::ReadData(const std::wstring& strData, RegValueEntry& value) {
  if (strData == L"-") {
    value.bDelete = true;
    return true;
  }
  if (!strData.empty() && strData[0] == L'"') {
    size_t nPos = 0;
    std::wstring strText;
    if (!ReadQuoted(strData, nPos, strText)) return Fail("the text has no closing quote");
    // Nothing may follow the closing quote, not even a comment starting with a semicolon.
    if (nPos != strData.size()) return Fail("unexpected characters after the text");
    value.dwType = REG_SZ;
    value.vecData = TextToData(strText);
    return true;
  }
  if (strData.rfind(L"dword:", 0) == 0) {
    unsigned long long ullValue = 0;
    if (!ParseHexNumber(strData.substr(6), 8, ullValue)) return Fail("dword: needs one to eight hex digits");
    value.dwType = REG_DWORD;
    // Stores the low byte first: dword:00000102 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) value.vecData.push_back(static_cast<BYTE>(ullValue >> (8 * i)));
    return true;
  }
  size_t nColon = strData.find(L':');
  std::wstring strKind = strData.substr(0, nColon);
  if (nColon == std::wstring::npos || strKind.rfind(L"hex", 0) != 0) return Fail("unknown kind of data");
  if (strKind == L"hex") {
    value.dwType = REG_BINARY;
  } else {
    unsigned long long ullType = 0;
    // The shortest valid form has six characters, such as hex(7), where substr(4, 1) leaves the
    // digit 7, the number of REG_MULTI_SZ. The number is hexadecimal, so hex(b) is type 11. Types
    // without a name here are accepted as well.
    if (strKind.size() < 6 || strKind[3] != L'(' || strKind.back() != L')' ||
        !ParseHexNumber(strKind.substr(4, strKind.size() - 5), 8, ullType)) {
      return Fail("hex(N): needs a hexadecimal type number");
    }
    value.dwType = static_cast<DWORD>(ullType);
  }
  std::vector<BYTE> vecBytes;
  if (!ReadHexList(strData.substr(nColon + 1), vecBytes)) return false;
  // String data is held as wchar_t in memory but in another encoding in the file, so it has to be
  // converted; other types keep their bytes as listed. No terminating NUL is added to a string
  // given in hex.
  if (!IsStringType(value.dwType)) {
    value.vecData = std::move(vecBytes);
  } else if (!FileBytesToData(vecBytes, m_bVersion5, value.vecData)) {
    return Fail("text data must be whole UTF-16LE characters");
  }
  return true;
}

bool CRegFileReader::ReadHexList(const std::wstring& strList, std::vector<BYTE>& vecBytes) {
  std::wstring strTrimmed = Trim(strList);
  // An empty list is valid and gives data of zero length. A comma at the end is not: it leaves an
  // empty last item, which ParseHexNumber refuses.
  if (strTrimmed.empty()) return true;
  size_t nStart = 0;
  while (true) {
    size_t nComma = strTrimmed.find(L',', nStart);
    std::wstring strByte = Trim(strTrimmed.substr(nStart, nComma == std::wstring::npos ? nComma : nComma - nStart));
    unsigned long long ullByte = 0;
    if (!ParseHexNumber(strByte, 2, ullByte)) return Fail("bad byte in hex list: \"" + ToUtf8(strByte) + "\"");
    vecBytes.push_back(static_cast<BYTE>(ullByte));
    if (nComma == std::wstring::npos) return true;
    nStart = nComma + 1;
  }
}

}  // namespace tovreg
