// The value types and data as tovreg's set command takes them.
#pragma once

#include <string>

#include "tools/tovreg/RegDocument.h"

namespace tovreg {

// Fills value.dwType and value.vecData from a type name (REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE;
// any case) and its data: text; texts separated by the two characters \0;
// a number, decimal or 0x hexadecimal; or hex bytes ("0a1b" or "0a,1b").
// False with strError for an unknown type or data that does not fit it.
bool ParseTypedData(const std::string& strType, const std::wstring& strData, RegValueEntry& value,
                    std::string& strError);

}  // namespace tovreg
