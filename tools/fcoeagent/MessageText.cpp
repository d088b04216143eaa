/*
 * Turns a message of the agent into readable text, a line for the terminal or a JSON object. The
 * message id selects a template from a fixed table, and the message's inserts fill its
 * placeholders; an id outside the table is shown as a number with its inserts. Sources are
 * translated to adapter names through the map given at construction, and unknown ones are shown
 * unchanged.
 */
#include "tools/fcoeagent/MessageText.h"

#include <cstdio>

#include "tools/fcoeagent/RecordView.h"

namespace {

struct Entry {
  std::uint32_t dwId;
  const char* pszText;
};

// %1 is the first insert. The WWPN form is spelled out where a WWPN was
// refused for its form.
const Entry kTexts[] = {
    {0x370000CA, "The adapter could not generate a WWPN for the new virtual port."},
    {0x370000CB,
     "The WWPN %1 is not valid: a WWPN is eight two-digit hexadecimal groups separated by colons, such as "
     "20:00:00:1B:21:AA:BB:CC."},
    {0x370000CC, "No more virtual ports can be created on this adapter."},
    {0x370000CD, "The WWPN is already in use by another port."},
    {0x370000CE, "The virtual port %1 could not be created."},
    {0x370000CF, "There is no virtual port with the WWPN %1 on this adapter."},
    {0x370000D6, "The physical port cannot be deleted; only virtual ports can."},
    {0x31000005, "Some of the requested changes could not be made."},
    {0x31000047, "The requested changes could not be made."},
};

// Pads with zeros to nDigits, so 5 with two digits gives "0x05". A larger value is not cut: 0x123
// with two digits gives "0x123". Eight digits need 11 bytes with prefix and terminator, which fits
// the buffer.
std::string HexId(std::uint32_t dwValue, int nDigits) {
  char szBuffer[16];
  std::snprintf(szBuffer, sizeof szBuffer, "0x%0*X", nDigits, dwValue);
  return szBuffer;
}

std::vector<std::string> Utf8All(const std::vector<std::wstring>& vecWide) {
  std::vector<std::string> vecOut;
  for (const std::wstring& str : vecWide) {
    vecOut.push_back(ToUtf8(str.c_str()));
  }
  return vecOut;
}

// Replaces %1 ... %9 by the inserts; a placeholder without an insert stays.
std::string WithInserts(const std::string& strTemplate, const std::vector<std::string>& vecInserts) {
  std::string strOut;
  for (size_t i = 0; i < strTemplate.size(); ++i) {
    const char cNext = i + 1 < strTemplate.size() ? strTemplate[i + 1] : '\0';
    // %1 stands for index 0, so with one insert "%2" gives index 1, is out of range and stays as
    // written. Only one digit is read: "%10" is insert 1 followed by "0". Inserted text is not
    // searched again, so a "%1" inside an insert is left alone.
    if (strTemplate[i] == '%' && cNext >= '1' && cNext <= '9' && static_cast<size_t>(cNext - '1') < vecInserts.size()) {
      strOut += vecInserts[static_cast<size_t>(cNext - '1')];
      ++i;
    } else {
      strOut += strTemplate[i];
    }
  }
  return strOut;
}

}  // namespace

MessageText::MessageText(std::map<std::string, std::string> mapAdapters) : m_mapAdapters(std::move(mapAdapters)) {}

std::string MessageText::Template(std::uint32_t dwMessageId) {
  for (const Entry& entry : kTexts) {
    if (entry.dwId == dwMessageId) {
      return entry.pszText;
    }
  }
  // Empty means that the id is not in the table; Text relies on this to choose its fallback.
  return {};
}

std::string MessageText::Text(const TOV_MESSAGE& message) const {
  const std::vector<std::string> vecInserts = Utf8All(message.vecInserts);
  const std::string strTemplate = Template(message.dwMessageId);
  if (!strTemplate.empty()) {
    return WithInserts(strTemplate, vecInserts);
  }
  // For an unknown id 0x37000001 with the inserts a and b this gives "Message 0x37000001: a, b."
  std::string strOut = "Message " + HexId(message.dwMessageId, 8);
  for (size_t i = 0; i < vecInserts.size(); ++i) {
    strOut += (i == 0 ? ": " : ", ") + vecInserts[i];
  }
  return strOut + ".";
}

// Empty sources are dropped, so the result can be shorter than vecSources and positions in the two
// need not match.
std::vector<std::string> MessageText::Adapters(const TOV_MESSAGE& message) const {
  std::vector<std::string> vecOut;
  for (const std::string& strSource : Utf8All(message.vecSources)) {
    if (strSource.empty()) {
      continue;
    }
    const auto it = m_mapAdapters.find(strSource);
    vecOut.push_back(it != m_mapAdapters.end() ? it->second : strSource);
  }
  return vecOut;
}

std::string MessageText::Line(const TOV_MESSAGE& message) const {
  std::string strAdapters;
  for (const std::string& strName : Adapters(message)) {
    strAdapters += (strAdapters.empty() ? "" : ", ") + strName;
  }
  return (strAdapters.empty() ? "" : strAdapters + ": ") + Text(message);
}

// Gives the numbers both raw and in hexadecimal, and the sources both as received and as adapter
// names, so a program need not parse the text.
nlohmann::ordered_json MessageText::Json(const TOV_MESSAGE& message) const {
  return {{"id", message.dwMessageId},
          {"idText", HexId(message.dwMessageId, 8)},
          {"class", message.dwSeverity},
          {"classText", HexId(message.dwSeverity, 2)},
          {"placement", message.dwPlacement},
          {"text", Text(message)},
          {"inserts", Utf8All(message.vecInserts)},
          {"sources", Utf8All(message.vecSources)},
          {"adapters", Adapters(message)}};
}
