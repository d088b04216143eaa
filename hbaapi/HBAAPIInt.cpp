// CHBAAPIInt: loading, initialising and unloading the vendor library, and
// opening and closing adapter handles.
#include "hbaapi/HBAAPIInt.h"

#include <cstring>
#include <mutex>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "hbaapi/HBAAPIIntDetail.h"
#include "platform/DynamicLibrary.h"
#include "platform/NamedMutex.h"

using namespace hbaapi_detail;
using tov::platform::GetDynamicLibrary;
using tov::platform::NamedMutexLock;

// Loads the vendor library, lets it fill m_EntryPoints, and opens and closes adapter handles
// through it. An InitHBAAPIMod call comes first; GetAdapterHandle and CloseAdapHandle then work on
// that binding until DeInitHBAAPIMod drops it. m_csBinding guards the binding: loading and
// unloading hold it exclusively, while handle calls and the state getters share it. Loading,
// unloading and opening a handle also go through the named mutex kMutexName, and where both are
// held the mutex is taken first.
CHBAAPIInt::CHBAAPIInt()
    : m_hLib(nullptr), m_dwControllerId(0), m_EntryPoints{}, m_bEntryPtsInited(false), m_bLibInited(false) {
  CTovTraceScope scope(L"CHBAAPIInt::CHBAAPIInt");
}

// The agent unbinds with DeInitHBAAPIMod; a binding still held here only
// loses its library reference.
CHBAAPIInt::~CHBAAPIInt() {
  if (m_hLib != nullptr) {
    GetDynamicLibrary().Free(m_hLib);
  }
}

namespace {

// Per thread: the HBA objects of several adapters call through one binding
// at once, each asking about its own last call.
thread_local HBA_STATUS t_lastStatus = HBA_STATUS_OK;
// Only grows: ClearLastStatus leaves it alone, so a caller compares two readings taken on the same
// thread.
thread_local std::uint64_t t_ullInvalidHandleAnswers = 0;

}  // namespace

HBA_STATUS CHBAAPIInt::LastStatus() { return t_lastStatus; }

void CHBAAPIInt::ClearLastStatus() { t_lastStatus = HBA_STATUS_OK; }

std::uint64_t CHBAAPIInt::InvalidHandleAnswers() { return t_ullInvalidHandleAnswers; }

// Hands the status back unchanged, so a vendor call can be wrapped where its result is used. An
// invalid-handle answer followed by an OK one leaves LastStatus at OK but the count one higher.
HBA_STATUS CHBAAPIInt::Noted(HBA_STATUS status) {
  t_lastStatus = status;
  if (status == HBA_STATUS_ERROR_INVALID_HANDLE) {
    ++t_ullInvalidHandleAnswers;
  }
  return status;
}

// The answer is a snapshot: the binding may change as soon as the shared lock is released.
bool CHBAAPIInt::IsLibraryLoaded() const {
  std::shared_lock lock(m_csBinding);
  return m_hLib != nullptr;
}

bool CHBAAPIInt::IsLibInited() const {
  std::shared_lock lock(m_csBinding);
  return m_bLibInited;
}

bool CHBAAPIInt::AreEntryPointsInited() const {
  std::shared_lock lock(m_csBinding);
  return m_bEntryPtsInited;
}

DWORD CHBAAPIInt::GetControllerId() const {
  std::shared_lock lock(m_csBinding);
  return m_dwControllerId;
}

// False means only that the name could not be converted. A function the library does not export
// gives true with pfn null, so callers test both. Reads m_hLib without locking, so the caller
// holds m_csBinding, shared or exclusive.
bool CHBAAPIInt::FindExport(const wchar_t* pszName, void*& pfn, bool bLookUp) const {
  pfn = nullptr;
  char szName[kNameBytes] = {};
  if (CTovString::TovWideCharToMultiByte(kUtf8CodePage, 0, pszName, -1, szName, kNameBytes, nullptr, nullptr) < 1) {
    return false;
  }
  if (!bLookUp || m_hLib == nullptr) {
    return true;
  }
  // Looked up once per load of the library: the walk calls some of these
  // functions once per LUN.
  std::lock_guard lock(m_csExports);
  // Callers may hold m_csBinding merely shared, hence the separate lock on this list. A null found
  // here is an answer too: the export was looked up before and is missing.
  for (const auto& [strName, pfnKnown] : m_vecExports) {
    if (strName == pszName) {
      pfn = pfnKnown;
      return true;
    }
  }
  pfn = GetDynamicLibrary().Symbol(m_hLib, szName);
  m_vecExports.emplace_back(pszName, pfn);
  return true;
}

// Has to run whenever m_hLib is replaced or freed, since the remembered addresses point into the
// old library.
void CHBAAPIInt::ForgetExports() {
  std::lock_guard lock(m_csExports);
  m_vecExports.clear();
}

// Loads the library into m_hLib. A handle held from before is given back
// once the new one is in hand, so that reloading never piles up references
// (DeInitHBAAPIMod must really unload). When the load fails, whatever the
// old handle bound is forgotten with it.
bool CHBAAPIInt::LoadVendorLibrary() {
  HMODULE hLib = CHelper().QoraLoadLibrary(CTovString(kLibraryName));
  // Fetched right after the load, before Free or another library call can replace the error text.
  const std::wstring strReason = hLib == nullptr ? GetDynamicLibrary().LastError() : std::wstring();
  ForgetExports();
  if (m_hLib != nullptr) {
    if (hLib == nullptr) {
      m_bEntryPtsInited = false;
      m_bLibInited = false;
      // CloseAdapHandle calls through this table, so no pointer into the freed library may stay in
      // it.
      std::memset(&m_EntryPoints, 0, sizeof(m_EntryPoints));
    }
    GetDynamicLibrary().Free(m_hLib);
  }
  m_hLib = hLib;
  if (hLib == nullptr) {
    g_TovDebug.Print(L"LoadLibrary of kavelhapi.dll failed - %d", kErrorModNotFound);
    g_TovDebug.Print(L"%s", strReason.c_str());
    return false;
  }
  return true;
}

// KAVEL_InitializeLibrary and HBA_RegisterLibraryV2, each only when exported.
bool CHBAAPIInt::InitializeAndRegister() {
  void* pfn = nullptr;
  if (!FindExport(L"" KAVEL_NAME_InitializeLibrary, pfn)) {
    g_TovDebug.Print(L"CHBAAPIInt::InitHBAAPIMod ConvertTCHARToChar failed");
    return false;
  }
  // A missing export is no failure: the step is skipped, and m_bLibInited keeps the value it had.
  if (pfn != nullptr) {
    const HBA_STATUS status = As<KAVEL_InitializeLibraryFn>(pfn)();
    if (status != HBA_STATUS_OK) {
      g_TovDebug.Print(L"CHBAAPIInt::InitHBAAPIMod InitializeLibrary failed - Status - %d", static_cast<int>(status));
      return false;
    }
    m_bLibInited = true;
  }
  if (!FindExport(L"" KAVEL_NAME_RegisterLibraryV2, pfn)) {
    g_TovDebug.Print(L"CHBAAPIInt::InitHBAAPIMod ConvertTCHARToChar failed");
    return false;
  }
  if (pfn != nullptr) {
    As<HBARegisterLibraryV2Func>(pfn)(&m_EntryPoints);
  }
  // Set even when there was no register function to fill the table, which is why CloseAdapHandle
  // also tests the pointer itself.
  m_bEntryPtsInited = true;
  return true;
}

// Loads the library afresh on each call, even when one is already held. The scope has the address
// of bResult, so every exit stores the outcome there before returning.
bool CHBAAPIInt::InitHBAAPIMod() {
  bool bResult = true;
  CTovTraceScope scope(L"CHBAAPIInt::InitHBAAPIMod", &bResult);
  // Waited for before m_csBinding is taken, so that a wait of up to kMutexWaitMs does not hold up
  // threads using the current binding.
  NamedMutexLock mutex(kMutexName, kMutexWaitMs);
  if (!mutex.Owned()) {
    g_TovDebug.Print(L"CHBAAPIInt::InitHBAAPIMod failed to acquire Mutex");
    return bResult = false;
  }
  std::unique_lock lock(m_csBinding);
  if (!LoadVendorLibrary()) {
    return bResult = false;
  }
  bResult = InitializeAndRegister();
  return bResult;
}

// Binds as the other overload does, then asks the library for the controller id and adapter name
// belonging to strDevicePath. pszAdapterName must have room for kAdapterNameChars wide characters.
bool CHBAAPIInt::InitHBAAPIMod(const CTovString& strDevicePath, bool bEthInst, wchar_t* pszAdapterName) {
  bool bResult = false;
  CTovTraceScope scope(L"CHBAAPIInt::InitHBAAPIMod", &bResult);
  if (!bEthInst) {
    g_TovDebug.Print(L"CHBAAPIInt::InitHBAAPIMod bEthInst = false hence returning");
    return bResult;
  }
  NamedMutexLock mutex(kMutexName, kMutexWaitMs);
  if (!mutex.Owned()) {
    g_TovDebug.Print(L"CHBAAPIInt::InitHBAAPIMod failed to acquire Mutex");
    return bResult;
  }
  std::unique_lock lock(m_csBinding);
  // A library already loaded and initialised is kept, but InitializeAndRegister below still runs
  // on every call.
  if ((m_hLib == nullptr || !m_bLibInited) && !LoadVendorLibrary()) {
    return bResult;
  }
  g_TovDebug.Print(L"LoadLibrary of kavelhapi.dll succeeded");
  m_bLibInited = true;
  if (!InitializeAndRegister()) {
    return bResult;
  }

  void* pfn = nullptr;
  if (!FindExport(L"" KAVEL_NAME_GetFCoEControllerInfo, pfn)) {
    g_TovDebug.Print(L"CHBAAPIInt::InitHBAAPIMod ConvertTCHARToChar failed");
    return bResult;
  }
  if (pfn == nullptr) {
    g_TovDebug.Print(L"GetProcAddress of KAVEL_GetControllerHandle failed with error %d", kErrorProcNotFound);
    return bResult;
  }
  HBA_UINT32 dwControllerId = 0;
  char szName[KAVEL_ADAPTER_NAME_BYTES] = {};
  if (As<KAVEL_GetFCoEControllerInfoFn>(pfn)(strDevicePath, &dwControllerId, szName) != HBA_STATUS_OK) {
    g_TovDebug.Print(L"Error Getting Handle");
    return bResult;
  }
  // Stored before the name is converted, so the new id stays even if that conversion fails and the
  // call returns false.
  m_dwControllerId = dwControllerId;
  szName[KAVEL_ADAPTER_NAME_BYTES - 1] = '\0';  // the library may fill every byte
  if (pszAdapterName == nullptr || CTovString::TovMultiByteToWideChar(kUtf8CodePage, 0, szName, -1, pszAdapterName,
                                                                      static_cast<int>(kAdapterNameChars)) < 1) {
    g_TovDebug.Print(L"CHBAAPIInt::InitHBAAPIMod ConvertTCHARToChar failed");
    return bResult;
  }
  return bResult = true;
}

// On failure *phAdapter is left untouched. A handle obtained here is given back through
// CloseAdapHandle.
bool CHBAAPIInt::GetAdapterHandle(const CTovString& strAdapterName, HBA_HANDLE* phAdapter) {
  bool bResult = false;
  CTovTraceScope scope(L"CHBAAPIInt::GetAdapterHandle", &bResult);
  NamedMutexLock mutex(kMutexName, kMutexWaitMs);
  if (!mutex.Owned()) {
    g_TovDebug.Print(L"GetAdapterHandle Failure to get Mutex");
    return bResult;
  }
  // Shared is enough, as the binding is only read, and it keeps DeInitHBAAPIMod from unloading the
  // library while the vendor function runs.
  std::shared_lock lock(m_csBinding);
  if (!m_bLibInited || m_hLib == nullptr || phAdapter == nullptr) {
    return bResult;
  }
  void* pfn = nullptr;
  char szName[KAVEL_ADAPTER_NAME_BYTES] = {};
  if (!FindExport(L"" KAVEL_NAME_GetFCoEControllerHandle, pfn)) {
    g_TovDebug.Print(L"CHBAAPIInt::GetAdapterHandle ConvertTCHARToChar failed");
    return bResult;
  }
  if (pfn == nullptr) {
    g_TovDebug.Print(L"GetProcAddress of KAVEL_GetControllerHandle failed with error %d", kErrorProcNotFound);
    return bResult;
  }
  if (CTovString::TovWideCharToMultiByte(kUtf8CodePage, 0, strAdapterName, -1, szName, KAVEL_ADAPTER_NAME_BYTES,
                                         nullptr, nullptr) < 1) {
    g_TovDebug.Print(L"CHBAAPIInt::GetAdapterHandle ConvertTCHARToChar failed");
    return bResult;
  }
  const HBA_HANDLE hAdapter = As<KAVEL_GetFCoEControllerHandleFn>(pfn)(szName);
  // 0 stands for no handle, the same value CloseAdapHandle leaves behind.
  if (hAdapter == 0) {
    g_TovDebug.Print(L"Error Getting Handle");
    return bResult;
  }
  *phAdapter = hAdapter;
  g_TovDebug.Print(L"Succeeded getting Adapter Handle - %d", static_cast<int>(hAdapter));
  return bResult = true;
}

// Returns true in every case, a null pointer included, and zeroes the caller's handle even when
// there is no close function to call.
bool CHBAAPIInt::CloseAdapHandle(HBA_HANDLE* phAdapter) {
  bool bResult = true;
  CTovTraceScope scope(L"CHBAAPIInt::CloseAdapHandle", &bResult);
  if (phAdapter == nullptr) {
    return bResult;
  }
  g_TovDebug.Print(L"CHBAAPIInt::CloseAdapHandle closing adapter handle - %d", static_cast<int>(*phAdapter));
  {
    // Covers the test and the call together, so the table cannot be cleared between them.
    std::shared_lock lock(m_csBinding);
    if (m_bEntryPtsInited && m_EntryPoints.CloseAdapterHandler != nullptr) {
      m_EntryPoints.CloseAdapterHandler(*phAdapter);
    }
  }
  *phAdapter = 0;
  return bResult;
}

bool CHBAAPIInt::DeInitHBAAPIMod() {
  bool bResult = true;
  CTovTraceScope scope(L"CHBAAPIInt::DeInitHBAAPIMod", &bResult);
  {
    // Cleared first, so that closes arriving while this call waits for the mutex no longer reach
    // the vendor. The lock is released before that wait: InitHBAAPIMod takes the mutex and then
    // m_csBinding, and holding them in the opposite order could deadlock.
    std::unique_lock lock(m_csBinding);
    m_bEntryPtsInited = false;
    std::memset(&m_EntryPoints, 0, sizeof(m_EntryPoints));
  }
  NamedMutexLock mutex(kMutexName, kMutexWaitMs);
  if (!mutex.Owned()) {
    g_TovDebug.Print(L"CHBAAPIInt::DeInitHBAAPIMod Failed to acquire Mutex");
  }
  std::unique_lock lock(m_csBinding);
  ForgetExports();
  // A repeated call finds m_hLib null and frees nothing.
  if (m_hLib != nullptr) {
    GetDynamicLibrary().Free(m_hLib);
    m_hLib = nullptr;
  }
  return bResult;
}
