/*
 * Converts a WWN from the accepted spellings to the agent's. Normalised has Digits strip and check
 * the text, then rebuilds it as upper-case pairs; text that Digits refuses gives no value.
 */
#include "tools/fcoeagent/WwnText.h"

#include <cctype>

namespace {

// The 16 hexadecimal digits of the text, or empty when it is no WWN.
std::string Digits(const std::string& strText) {
  std::string strDigits;
  if (strText.size() == 18 && strText[0] == '0' && (strText[1] == 'x' || strText[1] == 'X')) {
    strDigits = strText.substr(2);
  } else if (strText.size() == 23) {
    for (size_t i = 0; i < strText.size(); ++i) {
      // Eight pairs and seven colons make 23 characters, so each third one, at index 2, 5 and up
      // to 20, must be a colon.
      if (i % 3 == 2) {
        if (strText[i] != ':') return {};
      } else {
        strDigits += strText[i];
      }
    }
  } else {
    strDigits = strText;
  }
  // Bare text arrives here unchecked, so its length is judged here.
  if (strDigits.size() != 16) return {};
  for (const char c : strDigits) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return {};
  }
  return strDigits;
}

}  // namespace

std::optional<std::string> WwnText::Normalised(const std::string& strText) {
  const std::string strDigits = Digits(strText);
  if (strDigits.empty()) return std::nullopt;
  std::string strOut;
  for (size_t i = 0; i < strDigits.size(); ++i) {
    if (i > 0 && i % 2 == 0) strOut += ':';
    strOut += static_cast<char>(std::toupper(static_cast<unsigned char>(strDigits[i])));
  }
  return strOut;
}

const char* WwnText::Forms() { return "20:00:00:1B:21:AA:BB:CC, 0x2000001b21aabbcc or 2000001b21aabbcc"; }
