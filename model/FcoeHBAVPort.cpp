// CTovFcoeHBA: virtual ports and the messages their failures leave for the
// host.
#include <cstring>
#include <cwchar>
#include <mutex>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "hbaapi/HBAAPIInt.h"
#include "model/FcoeHBA.h"
#include "model/FcoePort.h"

namespace {

// Creates and deletes virtual ports through the vendor library and keeps the list of messages that
// explains failures to the caller. CreateVPort and DeleteVPort parse the WWPN into a zeroed
// record, run the library call through WithHandle, translate a failure into a message and then
// drop the caches. AddMessage merges messages by id, so a vector it has built holds one entry per
// id, and it keeps a summary message behind the others. The message functions are static and take
// no lock; the vector belongs to the caller.
constexpr unsigned int kTextGenerateWWPN = 1153;

constexpr DWORD kMsgGenerateFailed = 0x370000CA;
constexpr DWORD kMsgInvalidWWPN = 0x370000CB;
constexpr DWORD kMsgVPortLimit = 0x370000CC;
constexpr DWORD kMsgWWPNInUse = 0x370000CD;
constexpr DWORD kMsgCreateFailed = 0x370000CE;
constexpr DWORD kMsgDeleteFailed = 0x370000CF;
constexpr DWORD kMsgDeletePhysical = 0x370000D6;
constexpr DWORD kMsgSummary = 0x31000005;
constexpr DWORD kMsgSummaryOverride = 0x31000047;

constexpr DWORD kClassVPort = 0x10;
constexpr DWORD kClassSummary = 0x24;
// Only this value inserts at the front, so the newest such message comes first; other values
// append.
constexpr DWORD kPlaceFront = 1;
constexpr DWORD kPlaceEnd = 2;

bool ContainsNoCase(const std::vector<std::wstring>& vec, const std::wstring& str) {
  const CTovString strWanted(str.c_str());
  for (const std::wstring& strHave : vec) {
    if (strWanted.CompareI(CTovString(strHave.c_str()))) {
      return true;
    }
  }
  return false;
}

// Moves the summary message dwSummary to the end of the vector (without its
// inserts and sources) when it must follow the message just added.
void KeepSummaryLast(std::vector<TOV_MESSAGE>& vecMessages, DWORD dwAddedId, bool bMerged, DWORD dwSummary) {
  int nIndex = -1;
  // A summary that was itself just added as new is left where it was placed; it moves only if it
  // was merged. For another message, the summary moves whenever it is present.
  const bool bMove = dwAddedId == dwSummary ? bMerged : CTovFcoeHBA::FindMessage(vecMessages, dwSummary, nIndex);
  if (bMove) {
    // Removing it first makes the nested AddMessage take its "new message" path with bMerged
    // false. That is what ends the recursion.
    CTovFcoeHBA::RemoveMessages(vecMessages, dwSummary);
    CTovFcoeHBA::AddMessage(vecMessages, dwSummary, kClassSummary, kPlaceEnd, std::wstring());
  }
}

}  // namespace

bool CTovFcoeHBA::ParseWWPN(const CTovString& strWWPN, KAVEL_VPORT_RECORD& record) {
  if (!ValidateWWN(strWWPN)) {
    return false;
  }
  std::vector<CTovString> vecParts;
  strWWPN.Split(':', vecParts);
  // Each part is one hexadecimal byte, so "1A" becomes 26. The second bound keeps the write inside
  // the array whatever Split returns.
  for (size_t i = 0; i < vecParts.size() && i < sizeof(record.wwnPort.wwn); ++i) {
    const unsigned long ulValue = std::wcstoul(vecParts[i], nullptr, 16);
    record.wwnPort.wwn[i] = static_cast<HBA_UINT8>(ulValue & 0xFFu);
  }
  return true;
}

bool CTovFcoeHBA::GenerateVPortWWPN(CTovString& strWWPN, CTovString& /*strUnused*/) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeHBA::GenerateVPortWWPN", &bResult);
  // Cleared first so that a failure never leaves the caller's old text looking like a generated
  // name.
  strWWPN = L"";
  HBA_WWN wwn;
  std::memset(&wwn, 0, sizeof(wwn));
  if (m_pHBAAPI != nullptr &&
      WithHandle([&](HBA_HANDLE hAdapter) { return m_pHBAAPI->GenerateVportWwpn(hAdapter, &wwn); })) {
    FormatWWN(wwn.wwn, strWWPN);
    bResult = true;
  }
  return bResult;
}

bool CTovFcoeHBA::CreateVPort(CTovString& strWWPN, std::vector<TOV_MESSAGE>& vecMessages) {
  if (m_pHBAAPI == nullptr) {
    return false;
  }
  CTovString strGenerate;
  strGenerate.LoadCommonResString(kTextGenerateWWPN);
  KAVEL_VPORT_RECORD record;
  std::memset(&record, 0, sizeof(record));
  // The caller asks for a generated WWPN by passing the resource text itself, compared without
  // regard to case, in place of an address.
  if (strGenerate.CompareI(strWWPN)) {
    HBA_WWN wwn;
    std::memset(&wwn, 0, sizeof(wwn));
    if (!WithHandle([&](HBA_HANDLE hAdapter) { return m_pHBAAPI->GenerateVportWwpn(hAdapter, &wwn); })) {
      AddMessage(vecMessages, kMsgGenerateFailed, kClassVPort, kPlaceFront, m_strAdapterInfo.Str());
      g_TovDebug.Print(L"Unable to generate the WWPN");
      return false;
    }
    record.wwnPort = wwn;
    // Hands the generated name back to the caller, and the failure messages below use it too.
    FormatWWN(wwn.wwn, strWWPN);
  } else if (!ParseWWPN(strWWPN, record)) {
    g_TovDebug.Print(L"Invalid WWPN!");
    AddMessage(vecMessages, kMsgInvalidWWPN, kClassVPort, kPlaceFront, {strWWPN.Str()}, m_strAdapterInfo.Str());
    return false;
  }

  // Captured by reference, so after a retry it holds the outcome of the second run, which selects
  // the message.
  HBA_STATUS status = HBA_STATUS_OK;
  const bool bResult =
      WithHandle([&](HBA_HANDLE hAdapter) { return m_pHBAAPI->CreateVport(hAdapter, &record, status); });
  if (!bResult) {
    if (status == KAVEL_STATUS_VPORT_WWPN_IN_USE) {
      g_TovDebug.Print(L"The WWPN is already in use");
      AddMessage(vecMessages, kMsgWWPNInUse, kClassVPort, kPlaceFront, m_strAdapterInfo.Str());
    } else if (status == KAVEL_STATUS_VPORT_LIMIT) {
      g_TovDebug.Print(L"The maximum ports has already been reached");
      AddMessage(vecMessages, kMsgVPortLimit, kClassVPort, kPlaceFront, m_strAdapterInfo.Str());
    } else {
      g_TovDebug.Print(L"Unknonw error has occured in CreateVPort");
      AddMessage(vecMessages, kMsgCreateFailed, kClassVPort, kPlaceFront, {strWWPN.Str()}, m_strAdapterInfo.Str());
    }
  }
  // Done after a failure as well, so the next read asks the library anew whatever the call has
  // changed.
  InvalidateCaches();
  return bResult;
}

bool CTovFcoeHBA::DeleteVPort(const CTovString& strWWPN, std::vector<TOV_MESSAGE>& vecMessages) {
  KAVEL_VPORT_RECORD record;
  std::memset(&record, 0, sizeof(record));
  // Parsed before the library check, so a malformed WWPN leaves a message even without a library;
  // CreateVPort checks in the opposite order.
  if (!ParseWWPN(strWWPN, record)) {
    AddMessage(vecMessages, kMsgInvalidWWPN, kClassVPort, kPlaceFront, {strWWPN.Str()}, m_strAdapterInfo.Str());
    return false;
  }
  if (m_pHBAAPI == nullptr) {
    return false;
  }
  const bool bResult = WithHandle([&](HBA_HANDLE hAdapter) { return m_pHBAAPI->RemoveVport(hAdapter, &record); });
  if (!bResult) {
    // The port type is looked up only after the library has refused, to choose the more precise
    // message; it does not prevent the attempt.
    if (IsPhysicalPortWWPN(strWWPN)) {
      AddMessage(vecMessages, kMsgDeletePhysical, kClassVPort, kPlaceFront, m_strAdapterInfo.Str());
    } else {
      AddMessage(vecMessages, kMsgDeleteFailed, kClassVPort, kPlaceFront, {strWWPN.Str()}, m_strAdapterInfo.Str());
    }
  }
  InvalidateCaches();
  return bResult;
}

// The first port with this WWPN decides. Ports that cannot be read are skipped, and no match
// counts as not physical, so DeleteVPort then reports the general failure.
bool CTovFcoeHBA::IsPhysicalPortWWPN(const CTovString& strWWPN) {
  std::vector<std::shared_ptr<CTovFcoePort>> vecPorts;
  GetPorts(vecPorts);
  for (const auto& spPort : vecPorts) {
    TOV_FCOE_PORT port;
    if (spPort && spPort->Get(port) && port.strWWN2.CompareI(strWWPN)) {
      return port.dwPortType == KAVEL_PORT_TYPE_PHYSICAL;
    }
  }
  return false;
}

void CTovFcoeHBA::AddMessage(std::vector<TOV_MESSAGE>& vecMessages, DWORD dwId, DWORD dwClass, DWORD dwPlacement,
                             const std::wstring& strSource) {
  AddMessage(vecMessages, dwId, dwClass, dwPlacement, std::vector<std::wstring>(), strSource);
}

// For an id already present, only inserts and sources not yet listed are added, ignoring case; its
// severity, placement and position stay as they were. Two adapters failing with the same id thus
// share one message with two sources.
void CTovFcoeHBA::AddMessage(std::vector<TOV_MESSAGE>& vecMessages, DWORD dwId, DWORD dwClass, DWORD dwPlacement,
                             const std::vector<std::wstring>& vecInserts, const std::wstring& strSource) {
  int nIndex = -1;
  bool bMerged = false;
  if (!FindMessage(vecMessages, dwId, nIndex)) {
    TOV_MESSAGE message;
    message.dwMessageId = dwId;
    message.dwSeverity = dwClass;
    message.dwPlacement = dwPlacement;
    message.vecInserts = vecInserts;
    message.vecSources.push_back(strSource);
    if (dwPlacement == kPlaceFront) {
      vecMessages.insert(vecMessages.begin(), std::move(message));
    } else {
      vecMessages.push_back(std::move(message));
    }
  } else {
    // An existing message counts as merged even when there is nothing to
    // add, so that a summary message added again still moves to the end.
    bMerged = true;
    TOV_MESSAGE& message = vecMessages[static_cast<size_t>(nIndex)];
    for (const std::wstring& strInsert : vecInserts) {
      if (!ContainsNoCase(message.vecInserts, strInsert)) {
        message.vecInserts.push_back(strInsert);
      }
    }
    if (!strSource.empty() && !ContainsNoCase(message.vecSources, strSource)) {
      message.vecSources.push_back(strSource);
    }
  }

  // The override replaces the plain summary. If the plain one is added while the override exists,
  // the last call below adds the override again, and this step in the nested call removes the
  // plain one.
  if (dwId == kMsgSummaryOverride) {
    RemoveMessages(vecMessages, kMsgSummary);
  }
  KeepSummaryLast(vecMessages, dwId, bMerged, kMsgSummary);
  KeepSummaryLast(vecMessages, dwId, bMerged, kMsgSummaryOverride);
}

bool CTovFcoeHBA::FindMessage(const std::vector<TOV_MESSAGE>& vecMessages, DWORD dwId, int& nIndex) {
  nIndex = -1;
  for (size_t i = 0; i < vecMessages.size(); ++i) {
    if (vecMessages[i].dwMessageId == dwId) {
      nIndex = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

bool CTovFcoeHBA::RemoveMessages(std::vector<TOV_MESSAGE>& vecMessages, DWORD dwId) {
  bool bRemoved = false;
  // Walking backwards means an erase shifts only entries that were already examined, so
  // neighbouring duplicates are not skipped.
  for (size_t i = vecMessages.size(); i-- > 0;) {
    if (vecMessages[i].dwMessageId == dwId) {
      vecMessages.erase(vecMessages.begin() + static_cast<std::ptrdiff_t>(i));
      bRemoved = true;
    }
  }
  return bRemoved;
}
