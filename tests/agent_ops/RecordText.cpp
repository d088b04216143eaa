/*
 * Turns agent records into single lines of text. Key joins a few identifying fields with spaces
 * through Words, while Describe sends the fields through Line, which separates them with '|'. Both
 * pass texts through Narrow. The test host prints these lines, and the stress run also uses the
 * Describe texts as set entries to recognise records.
 */
#include "tests/agent_ops/RecordText.h"

#include <cstdio>
#include <initializer_list>

namespace fcoetest {
namespace {

// Fields joined by '|'; numbers in decimal.
class Line {
 public:
  // The operators return the object itself, so a whole record can be chained onto a temporary
  // Line; Text copies the result out before that temporary ends.
  Line& operator<<(const CTovString& str) { return Add(Narrow(str)); }
  Line& operator<<(unsigned long long ull) { return Add(std::to_string(ull)); }
  // Binds only to an array of exactly eight bytes, and writes it in the form that IsWwnText
  // accepts.
  Line& operator<<(const BYTE (&abWwn)[8]) {
    // Eight pairs, seven colons and the terminating zero fill exactly 24 characters.
    char szText[24];
    std::snprintf(szText, sizeof szText, "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", abWwn[0], abWwn[1], abWwn[2],
                  abWwn[3], abWwn[4], abWwn[5], abWwn[6], abWwn[7]);
    return Add(szText);
  }
  std::string Text() const { return m_str; }

 private:
  Line& Add(const std::string& str) {
    // A flag and not a test for empty text, because the first field may itself be empty: ""
    // followed by "a" must give "|a", or the later fields would move one place.
    if (!m_bFirst) m_str += '|';
    m_str += str;
    m_bFirst = false;
    return *this;
  }
  std::string m_str;
  bool m_bFirst = true;
};

std::string Words(std::initializer_list<std::string> list) {
  std::string str;
  // An empty word after the first still gets its space, so an HBA without a port WWN reads "hba
  // eth2 " with a space at the end. The callers put a fixed word first, so the text is not empty
  // when the second one arrives.
  for (const std::string& strWord : list) str += (str.empty() ? "" : " ") + strWord;
  return str;
}

}  // namespace

std::string Narrow(const CTovString& str) {
  std::string strOut;
  // wchar_t is signed on some platforms, hence the lower bound. One character comes out for each
  // wchar_t.
  for (wchar_t ch : str.Str()) strOut += (ch >= 0 && ch < 0x80) ? static_cast<char>(ch) : '?';
  return strOut;
}

std::string Key(const TOV_FCOE_HBA& r) { return Words({"hba", Narrow(r.strAdapterName), Narrow(r.strPortWWN)}); }
std::string Key(const TOV_FCOE_FABRIC& r) {
  return Words({"fabric", Narrow(r.strAdapterName), std::to_string(r.dwKind), Narrow(r.strName)});
}
std::string Key(const TOV_FCOE_PORT& r) {
  return Words({"port", Narrow(r.strAdapterName), Narrow(r.strWWN2), std::to_string(r.dwPortType)});
}
std::string Key(const TOV_FCOE_TARGET& r) {
  // Includes the local port, so a target reached through two local ports gets two different keys.
  return Words({"target", Narrow(r.strAdapterName), Narrow(r.strPortWWN), Narrow(r.strLocalPortWWN)});
}
std::string Key(const TOV_FCOE_LUN& r) {
  return Words({"lun", Narrow(r.strAdapterName), Narrow(r.strTargetPortWWN), Narrow(r.strLUN)});
}
std::string Key(const TOV_FCOE_VLAN& r) {
  return Words({"vlan", Narrow(r.strAdapterName), std::to_string(r.dwVlanId)});
}
std::string Key(const TOV_FCOE_STATISTICS& r) {
  // The value is part of the key, so the line changes whenever the counter does.
  return Words({"stat", Narrow(r.strAdapterName), std::to_string(r.dwStatisticId), Narrow(r.strValue)});
}

// A field added to a record type must be added to its Describe too, or the stress run cannot
// notice when it is wrong. The order fixes each field's place in the line.
std::string Describe(const TOV_FCOE_HBA& r) {
  return (Line() << r.strDescription << r.strAdapterName << r.strAdapterInfo << r.strPortWWN << r.strNodeWWN
                 << r.dwPortFcId << r.strPciLocation << r.strPortSpeed << r.strLinkStatus << r.strHbaName << r.strModel)
      .Text();
}

std::string Describe(const TOV_FCOE_FABRIC& r) {
  return (Line() << r.strName << r.strFabricWWN1 << r.strFabricWWN2 << r.strFabricWWN3 << r.dwFabricValue
                 << r.strAdapterName << r.strAdapterInfo << r.strKind << r.dwKind << r.dwFabricFlag << r.dwFabricNumber)
      .Text();
}

std::string Describe(const TOV_FCOE_PORT& r) {
  return (Line() << r.strWWN1 << r.strWWN2 << r.dwPortType << r.strPortType << r.dwValueA << r.dwValueB
                 << r.strAdapterName << r.strAdapterInfo << r.strFabricWWN << r.strFabricName)
      .Text();
}

std::string Describe(const TOV_FCOE_TARGET& r) {
  return (Line() << r.strNodeWWN << r.strPortWWN << r.dwFcId << r.dwScsiBus << r.dwScsiTarget << r.dwPortType
                 << r.dwValue << r.dwLUNCount << r.strAdapterName << r.strAdapterInfo << r.strFabricName
                 << r.strLocalPortWWN << r.abLocalPortWWN << r.strVendorId << r.strProductId << r.strSerialNumber)
      .Text();
}

std::string Describe(const TOV_FCOE_LUN& r) {
  return (Line() << r.strTargetPortWWN << r.strTargetNodeWWN << r.dwFcId << r.dwScsiBus << r.dwScsiTarget
                 << r.dwScsiOSLun << r.ullFcpLun << r.strLUN << r.strOSDeviceName << r.strAdapterName
                 << r.strAdapterInfo << r.strFabricName << r.strLocalPortWWN << r.ullCapacity << r.strCapacity
                 << r.ullBlockSize << r.strBlockSize << r.strVendorId << r.strProductId << r.strSerialNumber)
      .Text();
}

std::string Describe(const TOV_FCOE_VLAN& r) {
  return (Line() << r.strVlanName << r.dwVlanId << r.dwVlanState << r.strVlanState << r.strAdapterName
                 << r.strAdapterInfo)
      .Text();
}

std::string Describe(const TOV_FCOE_STATISTICS& r) {
  return (Line() << r.strAdapterName << r.strAdapterInfo << r.dwStatisticId << r.strName << r.ullValue << r.strValue)
      .Text();
}

bool IsWwnText(const std::string& strText) {
  // Eight pairs of digits and seven colons: 16 + 7 = 23.
  if (strText.size() != 23) return false;
  for (size_t i = 0; i < strText.size(); ++i) {
    const char ch = strText[i];
    // Every third character, at index 2, 5 and so on up to 20, must be a colon; the others must be
    // digits or upper-case A to F, so "1b" is refused.
    const bool bOk = (i % 3 == 2) ? ch == ':' : ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'));
    if (!bOk) return false;
  }
  return true;
}

}  // namespace fcoetest
