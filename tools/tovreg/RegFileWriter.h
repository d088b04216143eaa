// Writes a RegDocument as a registry export file: version 5.00, UTF-8
// without a byte order mark, lines ending in a line feed.
#pragma once

#include <string>

#include "tools/tovreg/RegDocument.h"

namespace tovreg {

class CRegFileWriter {
 public:
  // The whole file. False, with strError naming the key or value, when
  // something cannot be written in the format (a line break in a name,
  // string data that is not whole wide characters).
  static bool Write(const RegDocument& doc, std::string& strOut, std::string& strError);
  // One value line, "name"=data, wrapped as the format wraps long hex lists.
  static bool FormatValue(const RegValueEntry& value, std::wstring& strLine, std::string& strError);

 private:
  static bool FormatData(const RegValueEntry& value, size_t nColumn, std::wstring& strData);
};

}  // namespace tovreg
