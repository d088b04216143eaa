// Reads registry export files ("Windows Registry Editor Version 5.00" and
// "REGEDIT4") into a RegDocument.
#pragma once

#include <string>
#include <vector>

#include "tools/tovreg/RegDocument.h"

namespace tovreg {

class CRegFileReader {
 public:
  // Parses the whole file. On failure returns false, strError reads
  // "line N: what is wrong" and doc holds nothing to apply.
  static bool Parse(const std::string& strBytes, RegDocument& doc, std::string& strError);

 private:
  explicit CRegFileReader(std::vector<std::wstring> vecLines) : m_vecLines(std::move(vecLines)) {}

  bool Run(RegDocument& doc);
  bool ReadHeader(size_t& nIndex);
  bool ReadKeyLine(const std::wstring& strLine, RegDocument& doc);
  // Joins continuation lines onto the line at nIndex, moving nIndex past them.
  std::wstring JoinValueLine(size_t& nIndex) const;
  bool ReadValueLine(const std::wstring& strLine, RegValueEntry& value);
  bool ReadData(const std::wstring& strData, RegValueEntry& value);
  bool ReadHexList(const std::wstring& strList, std::vector<BYTE>& vecBytes);
  bool Fail(const std::string& strWhat);

  std::vector<std::wstring> m_vecLines;
  bool m_bVersion5 = true;
  int m_nLine = 0;
  std::string m_strError;
};

}  // namespace tovreg
