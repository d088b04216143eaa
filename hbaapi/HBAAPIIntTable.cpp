// CHBAAPIInt: the operations that go through the SNIA entry-point table
// (attributes, statistics, SCSI commands) and the adapter's FC and NIC
// properties. None of them takes the named mutex.
//
// A slot the library left empty is treated like an unregistered table, so a
// library without some handler (or without HBA_RegisterLibraryV2 at all)
// never has the agent call through a null pointer. Either way the operation
// fails: nothing was read into the caller's record.
#include <cerrno>
#include <cstring>
#include <mutex>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "hbaapi/HBAAPIInt.h"
#include "hbaapi/HBAAPIIntDetail.h"

using namespace hbaapi_detail;

// Reads adapter and port attributes, statistics, SCSI data and NIC properties from the vendor
// library into memory the caller owns. Each query holds m_csBinding shared from its readiness
// check or export lookup through the library call, so both see the same binding.
// RetrieveLUNCapacity16 and GetFCEthernetProperties look up an export by name; the other queries
// need the registered table. Only RetrieveLUNCapacityV2 repeats a call, and
// GetFCEthernetProperties lets ApplyDebugOverrides change its record and result at the end.
bool CHBAAPIInt::GetAdapterAtrributes(HBA_HANDLE hAdapter, HBA_ADAPTERATTRIBUTES* pAttributes) {
  bool bResult = true;
  CTovTraceScope scope(L"CHBAAPIInt::GetAdapterAtrributes", &bResult);
  std::shared_lock lock(m_csBinding);
  if (!m_bEntryPtsInited || m_EntryPoints.GetAdapterAttributesHandler == nullptr) {
    g_TovDebug.Print(L"m_bEntryPtsInited is false");
    return bResult = false;
  }
  if (Noted(m_EntryPoints.GetAdapterAttributesHandler(hAdapter, pAttributes)) != HBA_STATUS_OK) {
    // errno is copied before the trace call, which could overwrite it.
    const int nLastError = errno;
    bResult = false;
    g_TovDebug.Print(L"CHBAAPIInt::GetAdapterAtrributes failed with error: %d", nLastError);
  } else {
    g_TovDebug.Print(L"CHBAAPIInt::GetAdapterAtrributes succeeded");
  }
  return bResult;
}

bool CHBAAPIInt::GetAdapterPortAttributes(HBA_HANDLE hAdapter, HBA_PORTATTRIBUTES* pAttributes) {
  bool bResult = true;
  CTovTraceScope scope(L"CHBAAPIInt::GetAdapterPortAttributes", &bResult);
  std::shared_lock lock(m_csBinding);
  if (!m_bEntryPtsInited || m_EntryPoints.GetAdapterPortAttributesHandler == nullptr) {
    g_TovDebug.Print(L"m_bEntryPtsInited is false");
    return bResult = false;
  }
  // The 0 is the port index: the adapter's first port is the only one asked.
  const HBA_STATUS status = Noted(m_EntryPoints.GetAdapterPortAttributesHandler(hAdapter, 0, pAttributes));
  if (status != HBA_STATUS_OK) {
    const int nLastError = errno;
    bResult = false;
    g_TovDebug.Print(L"GetAdapterPortAttributesHandler Failed - Status = %d", static_cast<int>(status));
    g_TovDebug.Print(L"CHBAAPIInt::GetAdapterPortAttributesHandler failed with error: %d", nLastError);
  } else {
    g_TovDebug.Print(L"CHBAAPIInt::GetAdapterPortAttributesHandler succeeded");
  }
  return bResult;
}

bool CHBAAPIInt::GetPortStatistics(HBA_HANDLE hAdapter, HBA_PORTSTATISTICS* pStatistics) {
  bool bResult = true;
  CTovTraceScope scope(L"CHBAAPIInt::GetPortStatistics", &bResult);
  if (pStatistics == nullptr) {
    return bResult = false;
  }
  // Cleared ahead of the handler check, so an unregistered table also leaves zeros rather than old
  // counters.
  std::memset(pStatistics, 0, sizeof(*pStatistics));
  std::shared_lock lock(m_csBinding);
  if (!m_bEntryPtsInited || m_EntryPoints.GetPortStatisticsHandler == nullptr) {
    g_TovDebug.Print(L"m_bEntryPtsInited is false");
    return bResult = false;
  }
  if (Noted(m_EntryPoints.GetPortStatisticsHandler(hAdapter, 0, pStatistics)) != HBA_STATUS_OK) {
    const int nLastError = errno;
    bResult = false;
    g_TovDebug.Print(L"CHBAAPIInt::GetPortStatistics failed with error: %d", nLastError);
    // A failing handler may have filled part of the record; clearing it again keeps half-read
    // counters from being used.
    std::memset(pStatistics, 0, sizeof(*pStatistics));
  } else {
    g_TovDebug.Print(L"CHBAAPIInt::GetPortStatistics succeeded");
  }
  return bResult;
}

// bEvpd and dwPageCode shape the INQUIRY: 1 with 0x83 asks for the device identification page, 0
// with 0 for the standard data. The buffer sizes go by value, so the caller is not told how much
// was filled. A CHECK CONDITION is a plain failure here, with no retry.
bool CHBAAPIInt::RetrieveSCSIInfo(HBA_HANDLE hAdapter, HBA_WWN wwnTargetPort, HBA_UINT64 ullFcpLun, HBA_UINT8 bEvpd,
                                  HBA_UINT32 dwPageCode, void* pRspBuf, HBA_UINT32 dwRspBufSize, void* pSenseBuf,
                                  HBA_UINT32 dwSenseBufSize) {
  bool bResult = true;
  CTovTraceScope scope(L"CHBAAPIInt::RetrieveSCSIInfo", &bResult);
  if (pRspBuf == nullptr || pSenseBuf == nullptr) {
    g_TovDebug.Print(L"CHBAAPIInt::RetrieveSCSIInfo pRspBuf or pSenseBuf invalid");
    return bResult = false;
  }
  std::shared_lock lock(m_csBinding);
  if (!m_bEntryPtsInited || m_EntryPoints.ScsiInquiryHandler == nullptr) {
    return bResult = false;
  }
  if (Noted(m_EntryPoints.ScsiInquiryHandler(hAdapter, wwnTargetPort, ullFcpLun, bEvpd, dwPageCode, pRspBuf,
                                             dwRspBufSize, pSenseBuf, dwSenseBufSize)) != HBA_STATUS_OK) {
    g_TovDebug.Print(L"RetrieveSCSIInfo - ScsiInquiryHandler failed");
    return bResult = false;
  }
  g_TovDebug.Print(L"RetrieveSCSIInfo - ScsiInquiryHandler Succeeded");
  return bResult;
}

// Each call gets the caller's full buffer sizes again: a size the library
// lowered while reporting a CHECK CONDITION does not shrink the retry.
bool CHBAAPIInt::RetrieveLUNCapacityV2(HBA_HANDLE hAdapter, HBA_WWN wwnHbaPort, HBA_WWN wwnTargetPort,
                                       HBA_UINT64 ullFcpLun, void* pRspBuf, HBA_UINT32 dwRspBufSize, void* pSenseBuf,
                                       HBA_UINT32 dwSenseBufSize) {
  constexpr int kMaxRetries = 3;
  CTovTraceScope scope(L"CHBAAPIInt::RetrieveLUNCapacityV2");
  if (pRspBuf == nullptr || pSenseBuf == nullptr) {
    g_TovDebug.Print(L"CHBAAPIInt::RetrieveLUNCapacityV2 pRspBuf or pSenseBuf invalid");
    return false;
  }
  std::shared_lock lock(m_csBinding);
  if (!m_bEntryPtsInited || m_EntryPoints.ScsiReadCapacityV2Handler == nullptr) {
    return false;
  }
  // The loop ends only through its returns. If every call gives CHECK CONDITION, nRetries runs
  // through 0, 1, 2 and 3, so kMaxRetries of 3 means four calls at most. They follow without a
  // pause and under one hold of m_csBinding.
  for (int nRetries = 0;; ++nRetries) {
    HBA_UINT32 dwRspSize = dwRspBufSize;
    HBA_UINT32 dwSenseSize = dwSenseBufSize;
    const HBA_STATUS status = Noted(m_EntryPoints.ScsiReadCapacityV2Handler(
        hAdapter, wwnHbaPort, wwnTargetPort, ullFcpLun, pRspBuf, &dwRspSize, nullptr, pSenseBuf, &dwSenseSize));
    if (status == HBA_STATUS_OK) {
      g_TovDebug.Print(L"RetrieveLUNCapacityV2 Succeeded");
      return true;
    }
    g_TovDebug.Print(L"RetrieveLUNCapacityV2 failed - Status=%d", static_cast<int>(status));
    // Only a CHECK CONDITION is repeated: it can report a one-time event such as a unit attention,
    // which the next command no longer meets. Any other failure ends at once.
    if (status != HBA_STATUS_SCSI_CHECK_CONDITION || nRetries >= kMaxRetries) {
      return false;
    }
  }
}

bool CHBAAPIInt::RetrieveLUNCapacity16(HBA_HANDLE hAdapter, HBA_WWN wwnTargetPort, HBA_UINT64 ullFcpLun, void* pRspBuf,
                                       HBA_UINT32 dwRspBufSize, void* pSenseBuf, HBA_UINT32 dwSenseBufSize) {
  bool bResult = true;
  CTovTraceScope scope(L"CHBAAPIInt::RetrieveLUNCapacity16", &bResult);
  if (pRspBuf == nullptr || pSenseBuf == nullptr) {
    g_TovDebug.Print(L"CHBAAPIInt::RetrieveLUNCapacity16 pRspBuf or pSenseBuf invalid");
    return bResult = false;
  }
  std::shared_lock lock(m_csBinding);
  // This path needs the loaded library but not the registered table, so m_bEntryPtsInited plays no
  // part.
  if (!m_bLibInited || m_hLib == nullptr) {
    return bResult = false;
  }
  void* pfn = nullptr;
  if (!FindExport(L"" KAVEL_NAME_SendReadCapacity16, pfn) || pfn == nullptr) {
    return bResult = false;
  }
  if (Noted(As<KAVEL_SendReadCapacity16Fn>(pfn)(hAdapter, wwnTargetPort, ullFcpLun, pRspBuf, dwRspBufSize, pSenseBuf,
                                                dwSenseBufSize)) != HBA_STATUS_OK) {
    g_TovDebug.Print(L"SendReadCapacity16 failed");
    return bResult = false;
  }
  g_TovDebug.Print(L"SendReadCapacity16 Succeeded");
  return bResult;
}

bool CHBAAPIInt::GetFCEthernetProperties(HBA_HANDLE hAdapter, KAVEL_FC_NIC_PROPERTIES* pProperties) {
  bool bResult = true;
  CTovTraceScope scope(L"CHBAAPIInt::GetFCEthernetProperties", &bResult);
  if (pProperties == nullptr) {
    return bResult = false;
  }
  {
    // The inner block ends the shared hold before the overrides run, since they work on the
    // caller's record and not on the library.
    std::shared_lock lock(m_csBinding);
    void* pfn = nullptr;
    // This exit skips the overrides, whereas a null pfn or a failing call sets the result to false
    // and still goes on to them.
    if (!FindExport(L"" KAVEL_NAME_GetFCAndNICProperties, pfn)) {
      return bResult = false;
    }
    if (pfn == nullptr) {
      g_TovDebug.Print(L"GetFCEthernetProperties GetProcAddress failed");
      bResult = false;
    } else if (Noted(As<KAVEL_GetFCAndNICPropertiesFn>(pfn)(hAdapter, pProperties)) != HBA_STATUS_OK) {
      g_TovDebug.Print(L"GetFCEthernetProperties failed");
      bResult = false;
    } else {
      g_TovDebug.Print(L"GetFCEthernetProperties Succeeded");
    }
  }
  // A failed query can become true here. The forced flag is then set, while the other fields hold
  // whatever the caller or the library left in them.
  ApplyDebugOverrides(pProperties, bResult);
  return bResult;
}

// Diagnostic settings that make the adapter look remote-booted or holding
// the page file, whatever the library said.
void CHBAAPIInt::ApplyDebugOverrides(KAVEL_FC_NIC_PROPERTIES* pProperties, bool& bResult) {
  struct Override {
    const wchar_t* pszSetting;
    const wchar_t* pszLine;
    HBA_UINT32 dwFlag;
  };
  static const Override kOverrides[] = {
      {L"FcoE_RemoteBooted", L"Forcing TOV_SETTING_CHECK_FCOE_REMOTE_BOOTED TRUE", KAVEL_BOOT_FLAG_REMOTE_BOOT},
      {L"FcoE_RemotePageFile", L"Forcing TOV_SETTING_CHECK_FCOE_REMOTE_PAGE_FILE TRUE", KAVEL_BOOT_FLAG_PAGE_FILE},
  };
  CHelper helper;
  for (const Override& o : kOverrides) {
    // Starts at 0 for each row, so a value read for the first setting cannot count for the second.
    DWORD dwValue = 0;
    if (helper.IsSettingDebugable(CTovString(o.pszSetting), dwValue) && dwValue == 1) {
      g_TovDebug.Print(L"%s", o.pszLine);
      // Bits are added, never cleared: 0x1 from the library with FcoE_RemotePageFile at 1 gives
      // 0x3. A setting with any value other than 1 changes nothing, so it cannot switch a flag
      // off.
      pProperties->dwBootFlags |= o.dwFlag;
      bResult = true;
    }
  }
}
