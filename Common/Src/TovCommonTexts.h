// The built-in English texts behind CTovString::LoadCommonResString.
#pragma once

namespace tov::texts {

// The text with this id, or nullptr for an id the table does not hold.
// Format texts document their arguments in TovCommonTexts.cpp.
const wchar_t* FindCommonText(unsigned int uId);

}  // namespace tov::texts
