// Wide text from the plain ASCII text tests make up (names, paths under the
// temporary folder): one wchar_t per char, no decoding.
#pragma once

#include <string>

namespace testsupport {

inline std::wstring Wide(const std::string& str) { return std::wstring(str.begin(), str.end()); }

}  // namespace testsupport
