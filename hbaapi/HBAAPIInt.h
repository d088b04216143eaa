// CHBAAPIInt: the agent's one binding to the vendor HBA-API library.
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "Common/Src/Helper.h"
#include "FcoeAgent/TovString.h"
#include "FcoeAgent/TovWinTypes.h"
#include "hbaapi/KavelVendorTypes.h"

// Loads "kavelhapi.dll" (libkavelhapi.so), registers its SNIA entry points
// and opens adapter handles; the data operations take a handle obtained from
// GetAdapterHandle. Every method traces its scope, reports failure as false
// (or a count of 0) plus a trace line, and never throws.
//
// Locks: loading, initialisation, handle lookup, the port-list and the
// virtual-port operations hold the machine-wide named mutex
// "Global\CHBAAPINTMUT" (waited on for at most 10 s), so no two processes
// run them at once. Besides that, m_csBinding keeps the binding state
// (m_hLib, m_EntryPoints and the flags) from changing while another thread
// calls through it: binding operations take it exclusively, the others
// shared for the whole library call. Order: named mutex, then m_csBinding.
// Adapter handles belong to the caller.
class CHBAAPIInt {
 public:
  // Characters of the adapter name buffer of the per-adapter InitHBAAPIMod.
  static constexpr size_t kAdapterNameChars = 260;

  CHBAAPIInt();
  ~CHBAAPIInt();
  CHBAAPIInt(const CHBAAPIInt&) = delete;
  CHBAAPIInt& operator=(const CHBAAPIInt&) = delete;

  // Library-wide binding: load, KAVEL_InitializeLibrary, HBA_RegisterLibraryV2.
  bool InitHBAAPIMod();
  // Per-adapter binding for the device path "\DEVICE\<name>": (re)binds the
  // library and writes the library's adapter name into pszAdapterName, a
  // buffer of kAdapterNameChars characters. False at once when !bEthInst.
  bool InitHBAAPIMod(const CTovString& strDevicePath, bool bEthInst, wchar_t* pszAdapterName);
  // Opens the adapter the library knows by strAdapterName; *phAdapter is
  // written only on success.
  bool GetAdapterHandle(const CTovString& strAdapterName, HBA_HANDLE* phAdapter);
  // Closes *phAdapter (when the entry points are registered) and sets it to 0.
  bool CloseAdapHandle(HBA_HANDLE* phAdapter);
  // Forgets the entry points and unloads the library, even when the named
  // mutex cannot be had. Always true.
  bool DeInitHBAAPIMod();

  // Table operations: false without a call when the entry points are not
  // registered (the caller's zero-filled record stays as it was).
  bool GetAdapterAtrributes(HBA_HANDLE hAdapter, HBA_ADAPTERATTRIBUTES* pAttributes);
  bool GetAdapterPortAttributes(HBA_HANDLE hAdapter, HBA_PORTATTRIBUTES* pAttributes);
  // Zero-fills *pStatistics first and again on failure.
  bool GetPortStatistics(HBA_HANDLE hAdapter, HBA_PORTSTATISTICS* pStatistics);

  // Fills the caller's zero-filled record; false when the call fails or the
  // library lacks the function, unless the debug settings
  // "FcoE_RemoteBooted" / "FcoE_RemotePageFile" = 1 force the boot flags and
  // success.
  bool GetFCEthernetProperties(HBA_HANDLE hAdapter, KAVEL_FC_NIC_PROPERTIES* pProperties);

  // List operations. Before the call the list's count holds its capacity.
  // True: dwNoOfEntries is the number of filled entries (never more than the
  // capacity). False with bMoreData: the list needs dwNoOfEntries entries
  // (status 7, or a success whose count is beyond the capacity); call again
  // with a buffer of that size.
  bool GetTargetsInfo(HBA_HANDLE hAdapter, HBA_FCPTARGETMAPPING* pTargetsInfo, bool& bMoreData, DWORD& dwNoOfEntries);
  bool GetTargetList(HBA_HANDLE hAdapter, KAVEL_TARGET_LIST* pTargetList, bool& bMoreData, DWORD& dwNoOfEntries);
  bool GetVLANList(HBA_HANDLE hAdapter, KAVEL_VLAN_LIST* pVLANList, bool& bMoreData, DWORD& dwNoOfEntries);
  // Port list under the named mutex. True: dwNoOfEntries filled entries
  // (at most the capacity). False with dwNoOfEntries not 0: the list did not
  // fit (status 7, or a success whose count is beyond the capacity) and
  // needs that many entries; any other failure leaves dwNoOfEntries 0.
  bool GetPorts(HBA_HANDLE hAdapter, KAVEL_PORT_LIST* pPortList, DWORD& dwNoOfEntries);
  // Number of ports the adapter reports; 0 on failure. The ports may change
  // before a following GetPorts.
  int GetPortsCount(HBA_HANDLE hAdapter);
  // The same, telling a failure (false) from an adapter without ports.
  bool GetPortsCount(HBA_HANDLE hAdapter, DWORD& dwCount);

  // Asks the adapter to rescan its targets; false also when the library has
  // no rescan function (nothing was rescanned).
  bool RefreshTargetInfo(HBA_HANDLE hAdapter);

  // SCSI INQUIRY; false without a call when the entry points are not registered.
  bool RetrieveSCSIInfo(HBA_HANDLE hAdapter, HBA_WWN wwnTargetPort, HBA_UINT64 ullFcpLun, HBA_UINT8 bEvpd,
                        HBA_UINT32 dwPageCode, void* pRspBuf, HBA_UINT32 dwRspBufSize, void* pSenseBuf,
                        HBA_UINT32 dwSenseBufSize);
  // READ CAPACITY(10) through the SNIA table; a CHECK CONDITION is retried up
  // to three times.
  bool RetrieveLUNCapacityV2(HBA_HANDLE hAdapter, HBA_WWN wwnHbaPort, HBA_WWN wwnTargetPort, HBA_UINT64 ullFcpLun,
                             void* pRspBuf, HBA_UINT32 dwRspBufSize, void* pSenseBuf, HBA_UINT32 dwSenseBufSize);
  // READ CAPACITY(16) through the vendor extension; false without a call
  // when the library is not initialised or lacks the function.
  bool RetrieveLUNCapacity16(HBA_HANDLE hAdapter, HBA_WWN wwnTargetPort, HBA_UINT64 ullFcpLun, void* pRspBuf,
                             HBA_UINT32 dwRspBufSize, void* pSenseBuf, HBA_UINT32 dwSenseBufSize);

  // Virtual ports, under the named mutex. *wwpn is written only on success;
  // CreateVport stores a failing library status in dwStatus.
  bool GenerateVportWwpn(HBA_HANDLE hAdapter, HBA_WWN* wwpn);
  bool CreateVport(HBA_HANDLE hAdapter, KAVEL_VPORT_RECORD* pVport, HBA_STATUS& dwStatus);
  bool RemoveVport(HBA_HANDLE hAdapter, KAVEL_VPORT_RECORD* pVport);

  // The status of the calling thread's last vendor-library call made
  // through any CHBAAPIInt, HBA_STATUS_OK after ClearLastStatus. Lets a
  // caller tell a handle the library no longer knows
  // (HBA_STATUS_ERROR_INVALID_HANDLE) from other failures.
  static HBA_STATUS LastStatus();
  static void ClearLastStatus();
  // How many of the calling thread's vendor-library calls, through any
  // CHBAAPIInt, have answered HBA_STATUS_ERROR_INVALID_HANDLE. A caller that
  // makes many calls compares it before and after them: later calls do not
  // hide a refused handle, as they would hide it from LastStatus.
  static std::uint64_t InvalidHandleAnswers();

  // Binding state, for callers and tests.
  bool IsLibraryLoaded() const;
  bool IsLibInited() const;
  bool AreEntryPointsInited() const;
  DWORD GetControllerId() const;

 private:
  struct ListText;

  // Caller holds m_csBinding (either way).
  // False only when the name cannot be converted; pfn is null when the
  // library is not loaded, bLookUp is false or the export is missing.
  bool FindExport(const wchar_t* pszName, void*& pfn, bool bLookUp = true) const;
  // Caller holds m_csBinding exclusively, as m_hLib is about to change.
  void ForgetExports();
  // Caller holds the named mutex and m_csBinding exclusively.
  bool LoadVendorLibrary();
  bool InitializeAndRegister();
  // The shared tail of the list operations.
  static bool FinishList(const ListText& text, HBA_STATUS status, HBA_UINT32& dwListCount, HBA_UINT32 dwCapacity,
                         bool& bMoreData, DWORD& dwNoOfEntries);
  static void ApplyDebugOverrides(KAVEL_FC_NIC_PROPERTIES* pProperties, bool& bResult);
  // Keeps status as the thread's last status and returns it.
  static HBA_STATUS Noted(HBA_STATUS status);

  HMODULE m_hLib;
  DWORD m_dwControllerId;
  HBA_ENTRYPOINTSV2 m_EntryPoints;
  bool m_bEntryPtsInited;
  bool m_bLibInited;
  mutable std::shared_mutex m_csBinding;
  // Exports FindExport has looked up in m_hLib (null for a missing one),
  // by name; emptied whenever m_hLib changes, under m_csBinding held
  // exclusively. m_csExports guards it among the callers that share
  // m_csBinding.
  mutable std::mutex m_csExports;
  mutable std::vector<std::pair<std::wstring, void*>> m_vecExports;
};
