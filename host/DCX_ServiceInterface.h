// CDCX_ServiceInterface: the agent's client of the DCB service for one adapter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FcoeAgent/TovAgentTypes.h"
#include "FcoeAgent/TovString.h"
#include "FcoeAgent/TovWinTypes.h"
#include "platform/DcbService.h"

// FCoE link status codes of GetDCB_FcoeLinkStatus.
constexpr DWORD TOV_DCB_LINK_PFC_ENABLED = 0;       // PFC is on for the FCoE priority
constexpr DWORD TOV_DCB_LINK_PFC_ANSWER_1 = 3;      // the PFC query gave its answer 1
constexpr DWORD TOV_DCB_LINK_NO_USER_PRIORITY = 4;  // FCoE is mapped to no user priority
constexpr DWORD TOV_DCB_LINK_APP_OFF_LOCALLY = 7;   // the application feature is off here
constexpr DWORD TOV_DCB_LINK_PFC_DISABLED = 8;      // PFC is off for the FCoE priority
constexpr DWORD TOV_DCB_LINK_APP_OFF_REMOTELY = 9;  // the application feature is off at the peer
constexpr DWORD TOV_DCB_LINK_UNKNOWN = 10;          // nothing known; also the peer's PFC is unknown

// Connects to the DCB service when it is constructed and disconnects when it
// is destroyed; in between, GetDCB_FcoeLinkStatus asks the service about
// the adapter. Also records, while connecting, which storage components are
// installed. One instance belongs to one thread. Nothing throws.
class CDCX_ServiceInterface {
 public:
  CDCX_ServiceInterface(const CTovString& strAdapterId, bool bCheckFcoe);
  ~CDCX_ServiceInterface();

  CDCX_ServiceInterface(const CDCX_ServiceInterface&) = delete;
  CDCX_ServiceInterface& operator=(const CDCX_ServiceInterface&) = delete;

  // Connects (unless the DCB service is not running) and reads the
  // installation state. True when the service object was created.
  bool Initialize(bool bCheckFcoe);
  // ulErrCode 0, or 0xFFFFFFFF when the application or PFC query failed;
  // ulDetail always 0xFFFFFFFF. Without a service object the answer is
  // "DCB disabled, status unknown" with ulErrCode 0. On a failed query the
  // outputs keep what had been found before it.
  TOV_RESULT GetDCB_FcoeLinkStatus(bool& bDcbEnabled, DWORD& dwLinkStatus);
  // Drops the service object and the connection. Always true.
  bool UnInitialize();

  bool IsInstanceCreated() const { return m_bInstanceCreated; }
  DWORD GetInstalledCount() const { return m_dwInstalledCount; }
  bool IsFcoeInstalled() const { return m_bFcoeInstalled; }
  bool IsIscsiInstalled() const { return m_bIscsiInstalled; }
  bool IsMsDcbInstalled() const { return m_bMsDcbInstalled; }

 private:
  std::int32_t Connect();
  void ReadInstallationState(bool bCheckFcoe);
  // Each step answers whether the walk goes on to the next query.
  bool QueryDcbConfig(const std::string& strId, bool& bDcbEnabled, TOV_RESULT& result);
  bool QueryFcoePriority(const std::string& strId, TOV_RESULT& result, DWORD& dwLinkStatus, int& nPriority);
  void QueryPfc(const std::string& strId, int nPriority, TOV_RESULT& result, DWORD& dwLinkStatus);

  bool m_bCoInitialized = false;  // m_spBus holds this object's bus connection
  bool m_bInstanceCreated = false;
  std::unique_ptr<tov::platform::DcbIoControl> m_pDcbIoControl;
  DWORD m_dwInstalledCount = 0;
  bool m_bFcoeInstalled = false;
  bool m_bIscsiInstalled = false;
  bool m_bMsDcbInstalled = false;
  CTovString m_strAdapterId;
  std::unique_ptr<tov::platform::DcbBus> m_spBus;
};
