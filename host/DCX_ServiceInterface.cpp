/*
 * Asks the DCB service about one adapter and condenses up to three answers into a link status
 * code. Initialize opens the bus and creates the service object, GetDCB_FcoeLinkStatus queries
 * through that object, and UnInitialize releases both. The flags m_bCoInitialized and
 * m_bInstanceCreated record how far connecting got and decide what may be used or must be
 * released. The queries run in a fixed order (DCB configuration, application priority, PFC), since
 * each depends on what the one before it found.
 */
#include "host/DCX_ServiceInterface.h"

#include "Common/Src/Helper.h"
#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "host/OSType.h"
#include "platform/Utf8.h"

namespace {

constexpr std::int32_t kFailed = static_cast<std::int32_t>(0x80004005u);
constexpr std::uint32_t kNotDone = 0xFFFFFFFFu;

// The service's answers besides 0 (success) and negative values (failure).
constexpr std::int32_t kAppOffLocally = 1;
constexpr std::int32_t kAppOffRemotely = 2;
constexpr std::int32_t kAppOffRemotelyToo = 3;
constexpr std::int32_t kPfcAnswer1 = 1;
constexpr std::int32_t kPfcPeerUnknown = 2;
constexpr std::int32_t kPfcPeerUnknownToo = 3;

// The cast keeps the bit pattern, so kFailed prints as 0x80004005 and the argument has the
// unsigned type that %x expects.
unsigned int AsHex(std::int32_t hr) { return static_cast<unsigned int>(hr); }

}  // namespace

CDCX_ServiceInterface::CDCX_ServiceInterface(const CTovString& strAdapterId, bool bCheckFcoe)
    : m_strAdapterId(strAdapterId) {
  CTovTraceScope trace(L"CDCX_ServiceInterface::CDCX_ServiceInterface");
  Initialize(bCheckFcoe);
}

CDCX_ServiceInterface::~CDCX_ServiceInterface() {
  CTovTraceScope trace(L"CDCX_ServiceInterface::~CDCX_ServiceInterface");
  UnInitialize();
}

bool CDCX_ServiceInterface::Initialize(bool bCheckFcoe) {
  bool bResult = false;
  CTovTraceScope trace(L"CDCX_ServiceInterface::Initialize", &bResult);
  std::int32_t hr = kFailed;
  // With the service stopped hr keeps kFailed, so the method returns false, yet the installation
  // state below is still read.
  if (!CHelper().IsServiceRunning(TOV_SERVICE_KAVEL_DCB)) {
    g_TovDebug.Print(L"ERROR:  Kavel DCB service is not running - skipping CoInitialize attempt");
    // The connection goes with the flag, so that nothing is left open that
    // UnInitialize would no longer close.
    m_spBus.reset();
    m_bCoInitialized = false;
  } else {
    hr = Connect();
  }
  ReadInstallationState(bCheckFcoe);
  bResult = hr >= 0;
  return bResult;
}

// Caller has checked that the service runs. Returns the last step's answer.
std::int32_t CDCX_ServiceInterface::Connect() {
  std::int32_t hr = kFailed;
  // A bus left open by an earlier Initialize is reused, so a repeated call goes straight on to
  // creating the object.
  if (!m_bCoInitialized) {
    hr = tov::platform::OpenDcbBus(m_spBus);
    if (hr >= 0) {
      m_bCoInitialized = true;
    } else {
      g_TovDebug.Print(L"Initialize() CoInitializeEx() failed - hr=0x%x", AsHex(hr));
    }
  }
  if (!m_bCoInitialized) {
    return hr;
  }
  // The lookup comes before the creation so that an unknown service name is logged separately from
  // a failed creation. In both cases the bus stays open until UnInitialize.
  hr = m_spBus->FindService(tov::platform::kDcbIoControlProgId);
  if (hr < 0) {
    g_TovDebug.Print(L"Initialize() CLSIDFromProgID Failed.");
    return hr;
  }
  hr = m_spBus->CreateObject(tov::platform::kDcbIoControlProgId, m_pDcbIoControl);
  if (hr >= 0) {
    m_bInstanceCreated = true;
  } else {
    g_TovDebug.Print(L"Initialize() - CoCreateInstance Failed - hr=0x%x.", AsHex(hr));
  }
  return hr;
}

void CDCX_ServiceInterface::ReadInstallationState(bool bCheckFcoe) {
  CHelper helper;
  // With bCheckFcoe false an installed FCoE component is neither flagged nor counted.
  if (helper.IsFcoeInstalled() && bCheckFcoe) {
    m_bFcoeInstalled = true;
    ++m_dwInstalledCount;
  }
  if (helper.IsIscsiInstalled()) {
    m_bIscsiInstalled = true;
    ++m_dwInstalledCount;
  }
  // On older systems m_bMsDcbInstalled is left as it was. Microsoft DCB never adds to
  // m_dwInstalledCount, which covers FCoE and iSCSI only.
  if (COSType().IsServer2012OrLater()) {
    m_bMsDcbInstalled = helper.IsMicrosoftDcbInstalled();
  }
}

TOV_RESULT CDCX_ServiceInterface::GetDCB_FcoeLinkStatus(bool& bDcbEnabled, DWORD& dwLinkStatus) {
  // Starts as success, so the early returns below report ulErrCode 0; only a failed query changes
  // it.
  TOV_RESULT result{0, kNotDone};
  CTovTraceScope trace(L"CDCX_ServiceInterface::GetDCB_FcoeLinkStatus", &result);
  // Both outputs are set before the first check, so the caller gets defined values on every return
  // path.
  bDcbEnabled = false;
  dwLinkStatus = TOV_DCB_LINK_UNKNOWN;
  int nPriority = 0;
  // The identifier travels as UTF-8 text; one that has no such form is as
  // unusable as an empty one.
  std::string strId;
  const std::wstring& strWide = m_strAdapterId.Str();
  if (strWide.empty() || !tov::platform::utf8::Encode(strWide.data(), strWide.size(), strId, false)) {
    g_TovDebug.Print(L"GetDCB_FcoeLinkStatus() - Invalid Adapter ID");
    return result;
  }
  if (!m_bInstanceCreated || m_pDcbIoControl == nullptr) {
    return result;
  }
  // The && chain stops at the first step that returns false. QueryPfc therefore runs only with DCB
  // enabled and nPriority settled.
  if (QueryDcbConfig(strId, bDcbEnabled, result) && QueryFcoePriority(strId, result, dwLinkStatus, nPriority)) {
    QueryPfc(strId, nPriority, result, dwLinkStatus);
  }
  return result;
}

bool CDCX_ServiceInterface::QueryDcbConfig(const std::string& strId, bool& bDcbEnabled, TOV_RESULT& result) {
  tov::platform::DcbConfigRecord rec;
  if (m_pDcbIoControl->GetDcbConfig(strId, rec) < 0) {
    // A failed query is a failure like the other two, not "DCB disabled":
    // the caller must not show a service that died as a switched-off DCB.
    result.ulErrCode = 0xFFFFFFFF;
    return false;
  }
  // DCB switched off is a valid answer: ulErrCode stays 0 and the link status stays
  // TOV_DCB_LINK_UNKNOWN.
  if (rec.bDcbEnabled == 0) {
    bDcbEnabled = false;
    g_TovDebug.Print(L"Exiting GetDCB_FcoeLinkStatus() - DCB Disabled");
    return false;
  }
  bDcbEnabled = true;
  g_TovDebug.Print(L"GetDCB_FcoeLinkStatus::GetDCBStatus get_dcb_config() DCB Enabled");
  return true;
}

// Chooses the lowest user priority FCoE is mapped to (0 when none is).
bool CDCX_ServiceInterface::QueryFcoePriority(const std::string& strId, TOV_RESULT& result, DWORD& dwLinkStatus,
                                              int& nPriority) {
  tov::platform::DcbAppRecord rec;
  // Negative answers are errors, while positive ones are states of the application feature that
  // end the walk with ulErrCode still 0.
  const std::int32_t hr = m_pDcbIoControl->GetAppOperState(strId, false, rec);
  if (hr < 0) {
    g_TovDebug.Print(L"GetDCB_FcoeLinkStatus() - call to get_app_oper_state() - failed - exiting!  hr=0x%x", AsHex(hr));
    result.ulErrCode = kNotDone;
    return false;
  }
  if (hr == kAppOffLocally) {
    g_TovDebug.Print(L"APP feature is disabled locally");
    dwLinkStatus = TOV_DCB_LINK_APP_OFF_LOCALLY;
    return false;
  }
  if (hr == kAppOffRemotely || hr == kAppOffRemotelyToo) {
    g_TovDebug.Print(L"APP feature is disabled on remote side");
    dwLinkStatus = TOV_DCB_LINK_APP_OFF_REMOTELY;
    return false;
  }
  // A positive answer not listed above also ends the walk, leaving the status at
  // TOV_DCB_LINK_UNKNOWN.
  if (hr != 0) {
    return false;
  }
  // The walk still goes on, with nPriority at the caller's 0. This status therefore lasts only if
  // QueryPfc does not store another one.
  if (rec.bFcoePriorityMap == 0) {
    g_TovDebug.Print(L"App:FCoE cfg has not configured a User Priority");
    dwLinkStatus = TOV_DCB_LINK_NO_USER_PRIORITY;
  }
  // Bit n of the map stands for priority n, and the break keeps the lowest. For example, map 0x18
  // has bits 3 and 4 set, so nPriority becomes 3.
  for (int nBit = 0; nBit < tov::platform::kDcbUserPriorities; ++nBit) {
    if ((rec.bFcoePriorityMap & (1u << nBit)) != 0) {
      g_TovDebug.Print(L"App:FCoE cfg (bit %d) - compare against PFC cfg", nBit);
      nPriority = nBit;
      break;
    }
  }
  return true;
}

// Has the last word on dwLinkStatus. A failed query or an unlisted positive answer leaves the
// status that QueryFcoePriority left behind.
void CDCX_ServiceInterface::QueryPfc(const std::string& strId, int nPriority, TOV_RESULT& result, DWORD& dwLinkStatus) {
  tov::platform::DcbPfcRecord rec;
  const std::int32_t hr = m_pDcbIoControl->GetPfcState(strId, rec);
  if (hr < 0) {
    g_TovDebug.Print(L"GetDCB_FcoeLinkStatus() - call to GetPfcState() - failed - exiting!  hr=0x%x", AsHex(hr));
    result.ulErrCode = kNotDone;
  } else if (hr == 0) {
    // nPriority is a valid bit number from QueryFcoePriority or 0. Only the exact value 1 counts
    // as enabled; any other value is reported as disabled.
    if (rec.dwPfcEnabled[nPriority] == 1) {
      g_TovDebug.Print(L"PFC cfg matches App:FCoE cfg: PFC enabled");
      dwLinkStatus = TOV_DCB_LINK_PFC_ENABLED;
    } else {
      g_TovDebug.Print(L"PFC cfg doesn't match App:FCoE cfg: PFC disabled");
      dwLinkStatus = TOV_DCB_LINK_PFC_DISABLED;
    }
  } else if (hr == kPfcAnswer1) {
    dwLinkStatus = TOV_DCB_LINK_PFC_ANSWER_1;
  } else if (hr == kPfcPeerUnknown || hr == kPfcPeerUnknownToo) {
    g_TovDebug.Print(L"Peer PFC configuration is unknown");
    dwLinkStatus = TOV_DCB_LINK_UNKNOWN;
  }
}

// May be called repeatedly: each flag is cleared with its release, so a second call does nothing,
// and Initialize can connect again afterwards.
bool CDCX_ServiceInterface::UnInitialize() {
  bool bResult = true;
  CTovTraceScope trace(L"CDCX_ServiceInterface::UnInitialize", &bResult);
  // The service object goes before the bus it was created from. Left to the implicit member
  // destruction the order would be the opposite, because m_spBus is declared after
  // m_pDcbIoControl.
  if (m_bInstanceCreated) {
    m_pDcbIoControl.reset();
    m_bInstanceCreated = false;
  }
  if (m_bCoInitialized) {
    m_spBus.reset();
    m_bCoInitialized = false;
  }
  return bResult;
}
