// CHBAAPIInt: target, VLAN and port lists, the target rescan, and the
// virtual-port operations.
//
// The library is outside code: a count it reports for a successful call is
// never trusted beyond the capacity the caller gave it, so that no caller
// reads entries past its buffer. Such a success is taken for what it means:
// the list did not fit, as with status 7.
#include <climits>
#include <mutex>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "hbaapi/HBAAPIInt.h"
#include "hbaapi/HBAAPIIntDetail.h"
#include "platform/NamedMutex.h"

using namespace hbaapi_detail;
using tov::platform::NamedMutexLock;

// Asks the vendor library for target, VLAN and port lists, starts rescans and creates or removes
// virtual ports, turning the library's status into a bool. An operation takes m_csBinding shared,
// finds its function in the registered table or by export name, and calls it with the lock still
// held. The port and virtual-port operations take a named mutex before that lock. GetTargetsInfo,
// GetTargetList and GetVLANList finish in FinishList, with ListText supplying the trace wording;
// GetPorts checks its count itself, having no more-data output. No list is retried here: the
// caller enlarges its buffer and calls again.
struct CHBAAPIInt::ListText {
  const wchar_t* pszOperation;
  const wchar_t* pszMoreData;
  const wchar_t* pszFailed;  // takes the status
  const wchar_t* pszSucceeded;
};

// dwListCount is the list's own count field, dwCapacity what it held before
// the call.
bool CHBAAPIInt::FinishList(const ListText& text, HBA_STATUS status, HBA_UINT32& dwListCount, HBA_UINT32 dwCapacity,
                            bool& bMoreData, DWORD& dwNoOfEntries) {
  // The call counts as failed, yet the total goes out so the caller can size its next buffer. A
  // total of 0 gives no such size, so bMoreData stays false and the case looks like a plain
  // failure. The list's own count keeps the library's total here: it is a size, not a number of
  // entries to read.
  if (status == HBA_STATUS_ERROR_MORE_DATA) {
    g_TovDebug.Print(L"%s", text.pszMoreData);
    if (dwListCount != 0) {
      bMoreData = true;
      dwNoOfEntries = dwListCount;
    }
    return false;
  }
  if (status != HBA_STATUS_OK) {
    // pszFailed is itself the format string, so each such text must hold exactly one %d for the
    // status.
    g_TovDebug.Print(text.pszFailed, static_cast<int>(status));
    return false;
  }
  // With capacity 4, status OK and a reported count of 9, the caller gets false, bMoreData true
  // and dwNoOfEntries 9, while the list's own count is cut to 4. A count equal to the capacity is
  // a normal success.
  if (dwListCount > dwCapacity) {
    g_TovDebug.Print(L"%s the library reported %u entries for a list of %u - the list did not fit", text.pszOperation,
                     dwListCount, dwCapacity);
    bMoreData = true;
    dwNoOfEntries = dwListCount;
    dwListCount = dwCapacity;
    return false;
  }
  dwNoOfEntries = dwListCount;
  g_TovDebug.Print(L"%s", text.pszSucceeded);
  return true;
}

bool CHBAAPIInt::GetTargetsInfo(HBA_HANDLE hAdapter, HBA_FCPTARGETMAPPING* pTargetsInfo, bool& bMoreData,
                                DWORD& dwNoOfEntries) {
  static const ListText kText = {L"CHBAAPIInt::GetTargetsInfo",
                                 L"CHBAAPIInt::GetFcpTargetMappingHandler failed with more data available",
                                 L"CHBAAPIInt::GetFcpTargetMappingHandler failed with error - %d",
                                 L"CHBAAPIInt::GetFcpTargetMappingHandler Succeeded"};
  bool bResult = false;
  CTovTraceScope scope(L"CHBAAPIInt::GetTargetsInfo", &bResult);
  // Both outputs are cleared before the first exit, so no failure leaves an earlier call's value
  // to be taken for a retry size.
  bMoreData = false;
  dwNoOfEntries = 0;
  if (pTargetsInfo == nullptr) {
    g_TovDebug.Print(L"CHBAAPIInt::GetTargetsInfo pTargetsInfo = NULL");
    return bResult;
  }
  // Shared mode lets several queries run at once but keeps out a thread that wants m_csBinding
  // exclusively. The hold lasts to the end of the method, so it covers both the handler test and
  // the call.
  std::shared_lock lock(m_csBinding);
  if (!m_bEntryPtsInited || m_EntryPoints.GetFcpTargetMappingHandler == nullptr) {
    return bResult;
  }
  g_TovDebug.Print(L"CHBAAPIInt::GetTargetsInfo Before calling GetFcpTargetMappingHandler %d",
                   static_cast<int>(m_dwControllerId));
  // Read before the call because the library overwrites this field with its own total; afterwards
  // the room in the buffer could not be known.
  const HBA_UINT32 dwCapacity = pTargetsInfo->NumberOfEntries;
  const HBA_STATUS status = Noted(m_EntryPoints.GetFcpTargetMappingHandler(hAdapter, pTargetsInfo));
  bResult = FinishList(kText, status, pTargetsInfo->NumberOfEntries, dwCapacity, bMoreData, dwNoOfEntries);
  return bResult;
}

bool CHBAAPIInt::GetTargetList(HBA_HANDLE hAdapter, KAVEL_TARGET_LIST* pTargetList, bool& bMoreData,
                               DWORD& dwNoOfEntries) {
  static const ListText kText = {
      L"CHBAAPIInt::GetTargetList", L"CHBAAPIInt::GetTargetList failed with more data available",
      L"CHBAAPIInt::GetTargetList failed with error - %d", L"CHBAAPIInt::GetTargetList Succeeded"};
  bool bResult = false;
  CTovTraceScope scope(L"CHBAAPIInt::GetTargetList", &bResult);
  bMoreData = false;
  dwNoOfEntries = 0;
  if (pTargetList == nullptr) {
    g_TovDebug.Print(L"CHBAAPIInt::GetTargetList pTargetList = NULL");
    return bResult;
  }
  std::shared_lock lock(m_csBinding);
  void* pfn = nullptr;
  // The empty wide literal joins the narrow name macro into one wide string. The lookup has two
  // failure signs, a false return and a null pfn, and both are tested before the pointer is cast
  // and called.
  if (!FindExport(L"" KAVEL_NAME_GetTargetList, pfn, m_bLibInited)) {
    return bResult;
  }
  if (pfn == nullptr) {
    g_TovDebug.Print(L"CHBAAPIInt::GetTargetList pFnGetTargetList == NULL");
    return bResult;
  }
  g_TovDebug.Print(L"CHBAAPIInt::GetTargetList Before calling GetTargetList %d", static_cast<int>(hAdapter));
  const HBA_UINT32 dwCapacity = pTargetList->dwNumberOfEntries;
  const HBA_STATUS status = Noted(As<KAVEL_GetTargetListFn>(pfn)(hAdapter, pTargetList));
  bResult = FinishList(kText, status, pTargetList->dwNumberOfEntries, dwCapacity, bMoreData, dwNoOfEntries);
  return bResult;
}

// Works like GetTargetList with the VLAN export. An entry packs the id in its low 16 bits and the
// state in the high 16, so 0x00010064 is VLAN 100 in state 1.
bool CHBAAPIInt::GetVLANList(HBA_HANDLE hAdapter, KAVEL_VLAN_LIST* pVLANList, bool& bMoreData, DWORD& dwNoOfEntries) {
  static const ListText kText = {
      L"CHBAAPIInt::GetVLANList", L"CHBAAPIInt::GetVlanIdList failed with more data available",
      L"CHBAAPIInt::GetVlanIdList failed with error - %d", L"CHBAAPIInt::GetVlanIdList Succeeded"};
  bool bResult = false;
  CTovTraceScope scope(L"CHBAAPIInt::GetVLANList", &bResult);
  bMoreData = false;
  dwNoOfEntries = 0;
  if (pVLANList == nullptr) {
    g_TovDebug.Print(L"CHBAAPIInt::GetVLANList pVLANList = NULL");
    return bResult;
  }
  std::shared_lock lock(m_csBinding);
  void* pfn = nullptr;
  if (!FindExport(L"" KAVEL_NAME_GetVlanIdList, pfn, m_bLibInited)) {
    return bResult;
  }
  if (pfn == nullptr) {
    g_TovDebug.Print(L"CHBAAPIInt::GetVLANList pFnVlanIdList == NULL");
    return bResult;
  }
  g_TovDebug.Print(L"CHBAAPIInt::GetVLANList Before calling pFnVlanIdList Handle - %d", static_cast<int>(hAdapter));
  const HBA_UINT32 dwCapacity = pVLANList->dwNumberOfEntries;
  const HBA_STATUS status = Noted(As<KAVEL_GetVlanIdListFn>(pfn)(hAdapter, pVLANList));
  bResult = FinishList(kText, status, pVLANList->dwNumberOfEntries, dwCapacity, bMoreData, dwNoOfEntries);
  return bResult;
}

// False with a nonzero dwNoOfEntries means the buffer was too small. With room for 2 entries and 5
// ports present, the caller gets false and 5, and needs 4 + 5 * 64 = 324 bytes for the next try.
bool CHBAAPIInt::GetPorts(HBA_HANDLE hAdapter, KAVEL_PORT_LIST* pPortList, DWORD& dwNoOfEntries) {
  bool bResult = false;
  CTovTraceScope scope(L"CHBAAPIInt::GetPorts", &bResult);
  dwNoOfEntries = 0;
  // The mutex comes before m_csBinding, as in the other methods here that use both; mixing the
  // order could leave two threads waiting on each other. Owned() must be tested because the
  // constructor can end without the mutex.
  NamedMutexLock mutex(kMutexName, kMutexWaitMs);
  if (!mutex.Owned()) {
    g_TovDebug.Print(L"CHBAAPIInt::GetVports failed to acquire Mutex");
    return bResult;
  }
  if (pPortList == nullptr) {
    g_TovDebug.Print(L"CHBAAPIInt::Null Pointer passed, memory must be allocated before calling this function");
    return bResult;
  }
  std::shared_lock lock(m_csBinding);
  void* pfn = nullptr;
  if (!FindExport(L"" KAVEL_NAME_GetFCPortList, pfn)) {
    g_TovDebug.Print(L"CHBAAPIInt::GetVports ConvertTCHARToChar failed");
    return bResult;
  }
  if (pfn == nullptr) {
    return bResult;
  }
  const HBA_UINT32 dwCapacity = pPortList->dwNumberOfEntries;
  const HBA_STATUS status = Noted(As<KAVEL_GetFCPortListFn>(pfn)(hAdapter, pPortList));
  if (status == HBA_STATUS_OK && pPortList->dwNumberOfEntries > dwCapacity) {
    g_TovDebug.Print(L"CHBAAPIInt::GetPorts the library reported %u entries for a list of %u - the list did not fit",
                     pPortList->dwNumberOfEntries, dwCapacity);
    dwNoOfEntries = pPortList->dwNumberOfEntries;
    pPortList->dwNumberOfEntries = dwCapacity;
    return bResult;
  }
  if (status == HBA_STATUS_OK) {
    dwNoOfEntries = pPortList->dwNumberOfEntries;
    g_TovDebug.Print(L"GetVports Succeeded");
    return bResult = true;
  }
  if (status == HBA_STATUS_ERROR_MORE_DATA) {
    dwNoOfEntries = pPortList->dwNumberOfEntries;
  }
  g_TovDebug.Print(L"GetVports failed - status - %d", static_cast<int>(status));
  return bResult;
}

// Returns 0 both for an adapter without ports and for a failed query; a caller that must tell
// these apart uses the bool form.
int CHBAAPIInt::GetPortsCount(HBA_HANDLE hAdapter) {
  DWORD dwCount = 0;
  return GetPortsCount(hAdapter, dwCount) ? static_cast<int>(dwCount) : 0;
}

bool CHBAAPIInt::GetPortsCount(HBA_HANDLE hAdapter, DWORD& dwCount) {
  int nResult = 0;
  CTovTraceScope scope(L"CHBAAPIInt::GetPortsCount", &nResult);
  dwCount = 0;
  NamedMutexLock mutex(kMutexName, kMutexWaitMs);
  if (!mutex.Owned()) {
    g_TovDebug.Print(L"CHBAAPIInt::GetVportCount failed to acquire Mutex");
    return false;
  }
  std::shared_lock lock(m_csBinding);
  void* pfn = nullptr;
  if (!FindExport(L"" KAVEL_NAME_GetFCPortList, pfn)) {
    g_TovDebug.Print(L"CHBAAPIInt::GetVportCount ConvertTCHARToChar failed");
    return false;
  }
  if (pfn == nullptr) {
    return false;
  }
  // A one-entry list is enough to learn the total: with 5 ports the library is told 1, returns the
  // more-data status and stores 5. Both statuses therefore count as success, and the total needs
  // no check against the capacity because the entry is never read.
  KAVEL_PORT_LIST list = {};  // the count and room for one entry
  list.dwNumberOfEntries = 1;
  const HBA_STATUS status = Noted(As<KAVEL_GetFCPortListFn>(pfn)(hAdapter, &list));
  if (status != HBA_STATUS_OK && status != HBA_STATUS_ERROR_MORE_DATA) {
    g_TovDebug.Print(L"CHBAAPIInt::GetVportCount failed - status - %d", static_cast<int>(status));
    return false;
  }
  // The int overload casts this count, so a larger value would not fit there; it is refused rather
  // than cut down.
  if (list.dwNumberOfEntries > static_cast<HBA_UINT32>(INT_MAX)) {
    g_TovDebug.Print(L"CHBAAPIInt::GetVportCount the library reported %u ports - not usable", list.dwNumberOfEntries);
    return false;
  }
  dwCount = list.dwNumberOfEntries;
  nResult = static_cast<int>(dwCount);
  return true;
}

// Hands back no target data: after a true result the lists must be fetched again to see what the
// scan changed.
bool CHBAAPIInt::RefreshTargetInfo(HBA_HANDLE hAdapter) {
  CTovTraceScope scope(L"CHBAAPIInt::RefreshTargetInfo");
  std::shared_lock lock(m_csBinding);
  void* pfn = nullptr;
  if (!FindExport(L"" KAVEL_NAME_RescanScsiBus, pfn)) {
    return false;
  }
  if (pfn == nullptr) {
    g_TovDebug.Print(L"CHBAAPIInt::RefreshTargetInfo the library has no rescan function");
    return false;
  }
  const HBA_STATUS status = Noted(As<KAVEL_RescanScsiBusFn>(pfn)(hAdapter, KAVEL_RESCAN_ALL_BUSES));
  if (status != HBA_STATUS_OK) {
    g_TovDebug.Print(L"CHBAAPIInt::RefreshTargetInfo failed with return code Status = %d", static_cast<int>(status));
    return false;
  }
  g_TovDebug.Print(L"CHBAAPIInt::RefreshTargetInfo Succeeded");
  return true;
}

bool CHBAAPIInt::GenerateVportWwpn(HBA_HANDLE hAdapter, HBA_WWN* wwpn) {
  bool bResult = false;
  CTovTraceScope scope(L"CHBAAPIInt::GenerateVportWwpn", &bResult);
  NamedMutexLock mutex(kMutexName, kMutexWaitMs);
  if (!mutex.Owned()) {
    g_TovDebug.Print(L"CHBAAPIInt::GenerateVportWwpn failed to acquire Mutex");
    return bResult;
  }
  if (wwpn == nullptr) {
    g_TovDebug.Print(L"CHBAAPIInt::GenerateVportWwpn wwpn is NULL");
    return bResult;
  }
  std::shared_lock lock(m_csBinding);
  void* pfn = nullptr;
  if (!FindExport(L"" KAVEL_NAME_GeneratePortWWN, pfn)) {
    g_TovDebug.Print(L"CHBAAPIInt::GenerateVportWwpn ConvertTCHARToChar failed");
    return bResult;
  }
  if (pfn == nullptr) {
    return bResult;
  }
  // The library writes into a local that is copied out only on success, so the caller's WWPN keeps
  // its old value on every failure.
  HBA_WWN wwnNew = {};
  const HBA_STATUS status = Noted(As<KAVEL_GeneratePortWWNFn>(pfn)(hAdapter, &wwnNew));
  if (status != HBA_STATUS_OK) {
    g_TovDebug.Print(L"GenerateVportWwpn failed - status - %d", static_cast<int>(status));
    return bResult;
  }
  *wwpn = wwnNew;
  g_TovDebug.Print(L"GenerateVportWwpn Succeeded");
  return bResult = true;
}

// dwStatus is written only when the library itself refuses. A mutex not obtained, a failed lookup
// and a success all leave it alone, so a caller must set it beforehand to tell these apart. A WWPN
// already in use, for example, gives false with dwStatus 16.
bool CHBAAPIInt::CreateVport(HBA_HANDLE hAdapter, KAVEL_VPORT_RECORD* pVport, HBA_STATUS& dwStatus) {
  bool bResult = false;
  CTovTraceScope scope(L"CHBAAPIInt::CreateVport", &bResult);
  NamedMutexLock mutex(kMutexName, kMutexWaitMs);
  if (!mutex.Owned()) {
    g_TovDebug.Print(L"CHBAAPIInt::CreateVport failed to acquire Mutex");
    return bResult;
  }
  std::shared_lock lock(m_csBinding);
  void* pfn = nullptr;
  if (!FindExport(L"" KAVEL_NAME_CreateVPort, pfn)) {
    g_TovDebug.Print(L"CHBAAPIInt::CreateVport ConvertTCHARToChar failed");
    return bResult;
  }
  if (pfn == nullptr) {
    return bResult;
  }
  const HBA_STATUS status = Noted(As<KAVEL_CreateVPortFn>(pfn)(hAdapter, pVport));
  if (status != HBA_STATUS_OK) {
    dwStatus = status;
    g_TovDebug.Print(L"CreateVport failed - status - %d", static_cast<int>(status));
    return bResult;
  }
  g_TovDebug.Print(L"CreateVport Succeeded");
  return bResult = true;
}

// The port to delete is the one named by pVport->wwnPort. Unlike CreateVport, the library's status
// goes to the trace only, and the caller learns just true or false.
bool CHBAAPIInt::RemoveVport(HBA_HANDLE hAdapter, KAVEL_VPORT_RECORD* pVport) {
  bool bResult = false;
  CTovTraceScope scope(L"CHBAAPIInt::RemoveVport", &bResult);
  NamedMutexLock mutex(kMutexName, kMutexWaitMs);
  if (!mutex.Owned()) {
    g_TovDebug.Print(L"CHBAAPIInt::RemoveVport failed to acquire Mutex");
    return bResult;
  }
  std::shared_lock lock(m_csBinding);
  void* pfn = nullptr;
  if (!FindExport(L"" KAVEL_NAME_RemoveVPort, pfn)) {
    g_TovDebug.Print(L"CHBAAPIInt::RemoveVport ConvertTCHARToChar failed");
    return bResult;
  }
  if (pfn == nullptr) {
    return bResult;
  }
  const HBA_STATUS status = Noted(As<KAVEL_RemoveVPortFn>(pfn)(hAdapter, pVport));
  if (status != HBA_STATUS_OK) {
    g_TovDebug.Print(L"RemoveVport failed - status - %d", static_cast<int>(status));
    return bResult;
  }
  g_TovDebug.Print(L"RemoveVport Succeeded");
  return bResult = true;
}
