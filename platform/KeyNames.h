// Name rules of the key store that do not depend on the operating system:
// how key paths split into names and how names compare. Names are kept as
// UTF-8 (platform/Utf8.h), so a name that is not Unicode text cannot be
// stored. Shared by the store and the tovreg tool.
#pragma once

#include <string>
#include <vector>

#include "FcoeAgent/TovWinTypes.h"

namespace tov::platform {

// Longest key name (one path component) and value name, in characters.
constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;

// Splits a key path at its backslashes. A null or empty path gives no names
// (the key itself); one trailing backslash is allowed. Returns
// ERROR_INVALID_PARAMETER for an empty name inside the path (leading or
// doubled backslash) or a name longer than kMaxKeyNameChars.
LONG SplitKeyPath(const wchar_t* pszPath, std::vector<std::wstring>& vecNames);

// The form in which two names compare equal exactly when they are the same
// name ignoring case. Folds ASCII, Latin-1, Latin Extended-A, basic Greek and
// basic Cyrillic capitals to their small letters; every other character
// stands for itself. The table is fixed so that stores written on one
// machine compare the same on any other.
std::wstring FoldName(const std::wstring& strName);

}  // namespace tov::platform
