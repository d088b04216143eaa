// The standard SNIA HBA API (version 2) handlers of the simulated library and
// HBA_RegisterLibraryV2, which hands them out. Slots the simulator does not
// implement stay null, as a client expects of an unsupported function.
#include <cstring>

#include "testbed/kavelhapi/SimCalls.h"

namespace kavelsim {
namespace {

// Cuts the text to fit and adds the terminator: 70 characters into a 64-byte field leave 63 and a
// zero. Bytes after the terminator are not touched, so the fillers below clear the whole structure
// first.
template <size_t N>
void CopyText(char (&dst)[N], const std::string& str) {
  const size_t n = std::min(str.size(), N - 1);
  std::memcpy(dst, str.data(), n);
  dst[n] = '\0';
}

// The bit map consists of 32-bit words with the highest type number first, so types 08h to 0Fh sit
// in byte 2 and 08h is its lowest bit.
void SetFcpType(HBA_FC4TYPES& types) {
  types = HBA_FC4TYPES{};
  types.bits[2] = 0x01;  // FC-4 type 08h (FCP) in the GS bit map
}

void FillPortAttributes(const SimAdapter& a, const SimView& view, HBA_PORTATTRIBUTES& pa) {
  pa = HBA_PORTATTRIBUTES{};
  pa.NodeWWN = a.physical.wwnNode;
  pa.PortWWN = a.physical.wwnPort;
  pa.PortFcId = a.physical.dwFcId;
  pa.PortType = a.dwSniaPortType;
  pa.PortState = a.dwPortState;
  pa.PortSupportedClassofService = 0x08;  // class 3
  SetFcpType(pa.PortSupportedFc4Types);
  SetFcpType(pa.PortActiveFc4Types);
  CopyText(pa.PortSymbolicName, a.strPortSymbolicName);
  CopyText(pa.OSDeviceName, a.strOsDeviceName);
  pa.PortSupportedSpeed = a.dwSupportedSpeed;
  pa.PortSpeed = a.dwPortSpeed;
  pa.PortMaxFrameSize = a.dwMaxFrameSize;
  pa.FabricName = a.physical.fabric.wwnName;
  // The same list bounds the index in GetDiscoveredPortAttributes, so a client can walk from 0 to
  // this count minus one.
  pa.NumberofDiscoveredPorts = static_cast<HBA_UINT32>(view.targets.size());
}

// A SimTarget has no port type, state, speed or frame size of its own, so the first two are fixed
// and the others are the adapter's. The discovered-port count stays at the zero set by the
// clearing.
void FillTargetAttributes(const SimAdapter& a, const SimTarget& t, HBA_PORTATTRIBUTES& pa) {
  pa = HBA_PORTATTRIBUTES{};
  pa.NodeWWN = t.wwnNode;
  pa.PortWWN = t.wwnPort;
  pa.PortFcId = t.dwFcId;
  pa.PortType = HBA_PORTTYPE_NPORT;
  pa.PortState = HBA_PORTSTATE_ONLINE;
  pa.PortSupportedClassofService = 0x08;
  SetFcpType(pa.PortSupportedFc4Types);
  SetFcpType(pa.PortActiveFc4Types);
  CopyText(pa.PortSymbolicName, t.strVendor + " " + t.strProduct);
  pa.PortSupportedSpeed = a.dwSupportedSpeed;
  pa.PortSpeed = a.dwPortSpeed;
  pa.PortMaxFrameSize = a.dwMaxFrameSize;
  pa.FabricName = a.physical.fabric.wwnName;
}

// Has no status to return, so the result of BeginForAdapter is dropped and a forced status cannot
// alter the version.
HBA_UINT32 GetVersion() {
  CSimLibrary::Instance().BeginForAdapter("HBA_GetVersion", std::nullopt);
  return HBA_LIBVERSION;
}

HBA_STATUS LoadLibraryHandler() {
  return Guarded("HBA_LoadLibrary", HBA_STATUS(HBA_STATUS_ERROR), [] {
    const SimCall call = CSimLibrary::Instance().BeginForAdapter("HBA_LoadLibrary", std::nullopt);
    return call.EarlyStatus(false).value_or(HBA_STATUS_OK);
  });
}

// Also closes the handles a client left open. The answer is HBA_STATUS_OK even when a fault forces
// another status, as the result of BeginForAdapter is dropped.
HBA_STATUS FreeLibraryHandler() {
  CSimLibrary::Instance().BeginForAdapter("HBA_FreeLibrary", std::nullopt);
  CSimLibrary::Instance().CloseAllHandles();
  return HBA_STATUS_OK;
}

// A count is the only possible reply, so a missing topology looks the same to the client as one
// without adapters.
HBA_UINT32 GetNumberOfAdapters() {
  const SimCall call = CSimLibrary::Instance().BeginForAdapter("HBA_GetNumberOfAdapters", std::nullopt);
  return call.spTopology ? static_cast<HBA_UINT32>(call.spTopology->adapters.size()) : 0;
}

// pszName: the wrapper's buffer of 256 bytes.
HBA_STATUS GetAdapterName(HBA_UINT32 dwIndex, char* pszName) {
  // The lambda's return type is deduced, so all its returns must have one type; hence the
  // HBA_STATUS(...) around the constants beside *early, here and in the handlers below.
  return Guarded("HBA_GetAdapterName", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForAdapter("HBA_GetAdapterName", dwIndex);
    if (auto early = call.EarlyStatus(false)) return *early;
    // An index without an adapter ends here, before the buffer pointer is looked at.
    if (!call.pAdapter) return HBA_STATUS(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!pszName) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    const std::string& str = call.pAdapter->strHbaName;
    // At most 255 bytes are copied, which leaves the last of the 256 for the terminator.
    const size_t n = std::min<size_t>(str.size(), 255);
    std::memcpy(pszName, str.data(), n);
    pszName[n] = '\0';
    return HBA_STATUS(HBA_STATUS_OK);
  });
}

HBA_HANDLE OpenAdapter(char* pszName) {
  return Guarded("HBA_OpenAdapter", HBA_HANDLE(HBA_HANDLE_INVALID), [&] {
    // The name is resolved before the call begins because BeginForAdapter takes the adapter's
    // index. A null or unknown name gives nullopt.
    auto spTopology = CSimLibrary::Instance().Topology();
    const auto nAdapter = spTopology ? FindAdapterByName(*spTopology, pszName) : std::nullopt;
    const SimCall call = CSimLibrary::Instance().BeginForAdapter("HBA_OpenAdapter", nAdapter);
    if (call.EarlyStatus()) return HBA_HANDLE(HBA_HANDLE_INVALID);
    // Reading *nAdapter relies on EarlyStatus() having stopped a call without an adapter.
    return CSimLibrary::Instance().OpenHandle(*nAdapter);
  });
}

// Returns nothing, so CloseHandle runs even when a fault forces a status for this call. The
// late-close event is recorded first, before the library object is used.
void CloseAdapter(HBA_HANDLE hAdapter) {
  if (IsFinalised()) RecordEvent("close after fini");
  CSimLibrary::Instance().BeginForHandle("HBA_CloseAdapter", hAdapter);
  CSimLibrary::Instance().CloseHandle(hAdapter);
}

HBA_STATUS GetAdapterAttributes(HBA_HANDLE hAdapter, HBA_ADAPTERATTRIBUTES* pAttributes) {
  return Guarded("HBA_GetAdapterAttributes", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("HBA_GetAdapterAttributes", hAdapter);
    if (auto early = call.EarlyStatus()) return *early;
    if (!pAttributes) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    const SimAdapter& a = *call.pAdapter;
    HBA_ADAPTERATTRIBUTES& aa = *pAttributes;
    aa = HBA_ADAPTERATTRIBUTES{};
    CopyText(aa.Manufacturer, a.strManufacturer);
    CopyText(aa.SerialNumber, a.strSerialNumber);
    CopyText(aa.Model, a.strModel);
    CopyText(aa.ModelDescription, a.strModelDescription);
    aa.NodeWWN = a.physical.wwnNode;
    CopyText(aa.NodeSymbolicName, a.strNodeSymbolicName);
    CopyText(aa.HardwareVersion, a.strHardwareVersion);
    CopyText(aa.DriverVersion, a.strDriverVersion);
    CopyText(aa.OptionROMVersion, a.strOptionRomVersion);
    CopyText(aa.FirmwareVersion, a.strFirmwareVersion);
    aa.VendorSpecificID = a.dwVendorSpecificId;
    // Has to agree with the handlers that take a port number and refuse all but 0. Virtual ports
    // are not counted.
    aa.NumberOfPorts = 1;
    CopyText(aa.DriverName, a.strDriverName);
    return HBA_STATUS(HBA_STATUS_OK);
  });
}

// An early status wins over bad arguments, and a null pointer is reported before a wrong port
// number.
HBA_STATUS GetAdapterPortAttributes(HBA_HANDLE hAdapter, HBA_UINT32 dwPort, HBA_PORTATTRIBUTES* pAttributes) {
  return Guarded("HBA_GetAdapterPortAttributes", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("HBA_GetAdapterPortAttributes", hAdapter);
    if (auto early = call.EarlyStatus()) return *early;
    if (!pAttributes) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    if (dwPort != 0) return HBA_STATUS(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    FillPortAttributes(*call.pAdapter, CurrentView(call), *pAttributes);
    return HBA_STATUS(HBA_STATUS_OK);
  });
}

// Hands out the counters as they stand in the topology; this handler does not advance them.
HBA_STATUS GetPortStatistics(HBA_HANDLE hAdapter, HBA_UINT32 dwPort, HBA_PORTSTATISTICS* pStatistics) {
  return Guarded("HBA_GetPortStatistics", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("HBA_GetPortStatistics", hAdapter);
    if (auto early = call.EarlyStatus()) return *early;
    if (!pStatistics) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    if (dwPort != 0) return HBA_STATUS(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    *pStatistics = call.pAdapter->stats;
    return HBA_STATUS(HBA_STATUS_OK);
  });
}

// dwDiscovered is a position in the view's target list, not a fixed id: if the second of three
// targets is seen only through a virtual port and that port is removed, the third moves from index
// 2 to 1.
HBA_STATUS GetDiscoveredPortAttributes(HBA_HANDLE hAdapter, HBA_UINT32 dwPort, HBA_UINT32 dwDiscovered,
                                       HBA_PORTATTRIBUTES* pAttributes) {
  return Guarded("HBA_GetDiscoveredPortAttributes", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("HBA_GetDiscoveredPortAttributes", hAdapter);
    if (auto early = call.EarlyStatus()) return *early;
    if (!pAttributes) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    const SimView& view = CurrentView(call);
    if (dwPort != 0 || dwDiscovered >= view.targets.size()) return HBA_STATUS(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    FillTargetAttributes(*call.pAdapter, *view.targets[dwDiscovered], *pAttributes);
    return HBA_STATUS(HBA_STATUS_OK);
  });
}

HBA_STATUS GetPortAttributesByWWN(HBA_HANDLE hAdapter, HBA_WWN wwn, HBA_PORTATTRIBUTES* pAttributes) {
  return Guarded("HBA_GetPortAttributesByWWN", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("HBA_GetPortAttributesByWWN", hAdapter);
    if (auto early = call.EarlyStatus()) return *early;
    if (!pAttributes) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    const SimView& view = CurrentView(call);
    // Only the physical port and the visible targets are matched; a virtual port's WWPN that no
    // target shares ends in HBA_STATUS_ERROR_ILLEGAL_WWN.
    if (WwnEqual(wwn, call.pAdapter->physical.wwnPort)) {
      FillPortAttributes(*call.pAdapter, view, *pAttributes);
    } else if (const SimTarget* pTarget = view.FindTarget(wwn)) {
      FillTargetAttributes(*call.pAdapter, *pTarget, *pAttributes);
    } else {
      return HBA_STATUS(HBA_STATUS_ERROR_ILLEGAL_WWN);
    }
    return HBA_STATUS(HBA_STATUS_OK);
  });
}

// Does no work beyond beginning the call, and has no way to report a bad handle.
void RefreshInformation(HBA_HANDLE hAdapter) {
  CSimLibrary::Instance().BeginForHandle("HBA_RefreshInformation", hAdapter);
}

// Bus and target number are the LUN's own, since the topology may let them differ from the
// target's. The LUN goes in twice: LUN 300 gives ScsiOSLun 300 and an FcpLun whose first bytes in
// memory are 41 2C.
void FillMappingEntry(const SimTarget& t, const SimLun& l, HBA_FCPSCSIENTRY& e) {
  e = HBA_FCPSCSIENTRY{};
  CopyText(e.ScsiId.OSDeviceName, l.strOsDevice);
  e.ScsiId.ScsiBusNumber = l.wBus;
  e.ScsiId.ScsiTargetNumber = l.wTargetNumber;
  e.ScsiId.ScsiOSLun = l.dwLun;
  e.FcpId.FcId = t.dwFcId;
  e.FcpId.NodeWWN = t.wwnNode;
  e.FcpId.PortWWN = t.wwnPort;
  e.FcpId.FcpLun = EncodeFcpLun(l.dwLun);
}

HBA_STATUS GetFcpTargetMapping(HBA_HANDLE hAdapter, HBA_FCPTARGETMAPPING* pMapping) {
  return Guarded("HBA_GetFcpTargetMapping", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("HBA_GetFcpTargetMapping", hAdapter);
    if (auto early = call.EarlyStatus()) return *early;
    if (!pMapping) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    const SimView& view = CurrentView(call);
    // One row per LUN, so targets with 3, 0 and 2 LUNs give 5 rows and the empty one does not
    // appear. The pointers lead into the topology, which must stay alive until FillList is done.
    std::vector<std::pair<const SimTarget*, const SimLun*>> luns;
    for (const SimTarget* t : view.targets) {
      for (const SimLun& l : t->luns) luns.emplace_back(t, &l);
    }
    // entry is the tail of the structure: the client allocates room for more elements and states
    // the capacity in NumberOfEntries, so i must stay below that.
    HBA_FCPSCSIENTRY* pEntries = pMapping->entry;
    return FillList(call.ActiveFault(), pMapping->NumberOfEntries, luns.size(),
                    [&](size_t i) { FillMappingEntry(*luns[i].first, *luns[i].second, pEntries[i]); });
  });
}

// Version-2 form: the sizes are in/out and the SCSI status byte is reported.
HBA_STATUS ReplyV2(const ScsiResult& r, void* pRsp, HBA_UINT32* pRspSize, HBA_UINT8* pScsiStatus, void* pSense,
                   HBA_UINT32* pSenseSize) {
  // The capacities are read first because the same variables later receive the byte counts; a null
  // size pointer counts as a capacity of 0.
  const HBA_UINT32 dwRsp = pRspSize ? *pRspSize : 0;
  const HBA_UINT32 dwSense = pSenseSize ? *pSenseSize : 0;
  // Data and sense exclude each other: on HBA_STATUS_OK the sense size becomes 0, on a check
  // condition the response size does, and on another status both do.
  const HBA_UINT32 dwRspDone = r.status == HBA_STATUS_OK ? CopyOut(r.data, pRsp, dwRsp) : 0;
  const HBA_UINT32 dwSenseDone = r.status == HBA_STATUS_SCSI_CHECK_CONDITION ? CopyOut(r.sense, pSense, dwSense) : 0;
  if (pRspSize) *pRspSize = dwRspDone;
  if (pSenseSize) *pSenseSize = dwSenseDone;
  if (pScsiStatus) *pScsiStatus = ScsiStatusByte(r);
  return r.status;
}

// Unlike the attribute calls, this one does not ask EarlyStatus but hands the whole call to
// RunScsi: a check condition has to bring its sense bytes to the client, and an early return would
// skip ReplyFixed.
HBA_STATUS SendScsiInquiry(HBA_HANDLE hAdapter, HBA_WWN wwnPort, HBA_UINT64 ullFcpLun, HBA_UINT8 bEvpd,
                           HBA_UINT32 dwPage, void* pRsp, HBA_UINT32 dwRspSize, void* pSense, HBA_UINT32 dwSenseSize) {
  return Guarded("HBA_SendScsiInquiry", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("HBA_SendScsiInquiry", hAdapter);
    if (!pRsp || !pSense) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    // The nullptr stands where the version-2 form names an adapter port, for which there is no
    // argument here. A page above 0xFF is held at 0xFF, since a plain cast would turn 0x180 into
    // 0x80, a different valid page.
    const ScsiResult r = RunScsi(call, nullptr, wwnPort, ullFcpLun, ScsiOp::Inquiry, bEvpd & 1,
                                 static_cast<uint8_t>(dwPage > 0xFF ? 0xFF : dwPage));
    return ReplyFixed(r, pRsp, dwRspSize, pSense, dwSenseSize);
  });
}

HBA_STATUS SendReportLUNs(HBA_HANDLE hAdapter, HBA_WWN wwnPort, void* pRsp, HBA_UINT32 dwRspSize, void* pSense,
                          HBA_UINT32 dwSenseSize) {
  return Guarded("HBA_SendReportLUNs", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("HBA_SendReportLUNs", hAdapter);
    if (!pRsp || !pSense) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    // The command goes to LUN 0, whose encoded field is all zero bytes, as it asks the target for
    // its list and not about one LUN.
    const ScsiResult r = RunScsi(call, nullptr, wwnPort, 0, ScsiOp::ReportLuns);
    return ReplyFixed(r, pRsp, dwRspSize, pSense, dwSenseSize);
  });
}

// The sizes come by value, so they cannot carry the written byte counts back as the version-2 form
// does.
HBA_STATUS SendReadCapacity(HBA_HANDLE hAdapter, HBA_WWN wwnPort, HBA_UINT64 ullFcpLun, void* pRsp,
                            HBA_UINT32 dwRspSize, void* pSense, HBA_UINT32 dwSenseSize) {
  return Guarded("HBA_SendReadCapacity", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("HBA_SendReadCapacity", hAdapter);
    if (!pRsp || !pSense) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    const ScsiResult r = RunScsi(call, nullptr, wwnPort, ullFcpLun, ScsiOp::ReadCapacity10);
    return ReplyFixed(r, pRsp, dwRspSize, pSense, dwSenseSize);
  });
}

// Takes bytes 1 and 2 of the CDB: bit 0 of the first is EVPD and its other bits are dropped; the
// second is the page code, already one byte, so it needs no clamping.
HBA_STATUS ScsiInquiryV2(HBA_HANDLE hAdapter, HBA_WWN wwnHbaPort, HBA_WWN wwnTarget, HBA_UINT64 ullFcpLun,
                         HBA_UINT8 bCdb1, HBA_UINT8 bCdb2, void* pRsp, HBA_UINT32* pRspSize, HBA_UINT8* pScsiStatus,
                         void* pSense, HBA_UINT32* pSenseSize) {
  return Guarded("HBA_ScsiInquiryV2", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("HBA_ScsiInquiryV2", hAdapter);
    // On this error the sizes keep the client's capacities, as ReplyV2 has not run. pScsiStatus
    // may be null; ReplyV2 then skips it.
    if (!pRsp || !pRspSize || !pSense || !pSenseSize) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    const ScsiResult r = RunScsi(call, &wwnHbaPort, wwnTarget, ullFcpLun, ScsiOp::Inquiry, bCdb1 & 1, bCdb2);
    return ReplyV2(r, pRsp, pRspSize, pScsiStatus, pSense, pSenseSize);
  });
}

HBA_STATUS ScsiReportLUNsV2(HBA_HANDLE hAdapter, HBA_WWN wwnHbaPort, HBA_WWN wwnTarget, void* pRsp,
                            HBA_UINT32* pRspSize, HBA_UINT8* pScsiStatus, void* pSense, HBA_UINT32* pSenseSize) {
  return Guarded("HBA_ScsiReportLUNsV2", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("HBA_ScsiReportLUNsV2", hAdapter);
    if (!pRsp || !pRspSize || !pSense || !pSenseSize) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    const ScsiResult r = RunScsi(call, &wwnHbaPort, wwnTarget, 0, ScsiOp::ReportLuns);
    return ReplyV2(r, pRsp, pRspSize, pScsiStatus, pSense, pSenseSize);
  });
}

// Issues the same 10-byte READ CAPACITY as SendReadCapacity, but through a named adapter port.
HBA_STATUS ScsiReadCapacityV2(HBA_HANDLE hAdapter, HBA_WWN wwnHbaPort, HBA_WWN wwnTarget, HBA_UINT64 ullFcpLun,
                              void* pRsp, HBA_UINT32* pRspSize, HBA_UINT8* pScsiStatus, void* pSense,
                              HBA_UINT32* pSenseSize) {
  return Guarded("HBA_ScsiReadCapacityV2", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("HBA_ScsiReadCapacityV2", hAdapter);
    if (!pRsp || !pRspSize || !pSense || !pSenseSize) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    const ScsiResult r = RunScsi(call, &wwnHbaPort, wwnTarget, ullFcpLun, ScsiOp::ReadCapacity10);
    return ReplyV2(r, pRsp, pRspSize, pScsiStatus, pSense, pSenseSize);
  });
}

// Returns the API version, not a status, so a null pAttributes is no error and just skips the
// texts.
HBA_UINT32 GetVendorLibraryAttributes(HBA_LIBRARYATTRIBUTES* pAttributes) {
  CSimLibrary::Instance().BeginForAdapter("HBA_GetVendorLibraryAttributes", std::nullopt);
  if (pAttributes) {
    *pAttributes = HBA_LIBRARYATTRIBUTES{};
    CopyText(pAttributes->LibPath, "libkavelhapi.so");
    CopyText(pAttributes->VName, "Kavel (simulated)");
    CopyText(pAttributes->VVersion, "1.0");
  }
  return HBA_LIBVERSION;
}

// Replaces the client's whole table, so nothing it held before survives. A new handler becomes
// reachable through the table only by a line here.
void FillEntryPoints(HBA_ENTRYPOINTSV2& t) {
  t = HBA_ENTRYPOINTSV2{};
  t.GetVersionHandler = GetVersion;
  t.LoadLibraryHandler = LoadLibraryHandler;
  t.FreeLibraryHandler = FreeLibraryHandler;
  t.GetNumberOfAdaptersHandler = GetNumberOfAdapters;
  t.GetAdapterNameHandler = GetAdapterName;
  t.OpenAdapterHandler = OpenAdapter;
  t.CloseAdapterHandler = CloseAdapter;
  t.GetAdapterAttributesHandler = GetAdapterAttributes;
  t.GetAdapterPortAttributesHandler = GetAdapterPortAttributes;
  t.GetPortStatisticsHandler = GetPortStatistics;
  t.GetDiscoveredPortAttributesHandler = GetDiscoveredPortAttributes;
  t.GetPortAttributesByWWNHandler = GetPortAttributesByWWN;
  t.RefreshInformationHandler = RefreshInformation;
  t.GetFcpTargetMappingHandler = GetFcpTargetMapping;
  t.ScsiInquiryHandler = SendScsiInquiry;
  t.ReportLUNsHandler = SendReportLUNs;
  t.ReadCapacityHandler = SendReadCapacity;
  t.ScsiInquiryV2Handler = ScsiInquiryV2;
  t.ScsiReportLUNsV2Handler = ScsiReportLUNsV2;
  t.ScsiReadCapacityV2Handler = ScsiReadCapacityV2;
  t.GetVendorLibraryAttributesHandler = GetVendorLibraryAttributes;
}

}  // namespace
}  // namespace kavelsim

KAVELSIM_EXPORT HBA_STATUS HBA_RegisterLibraryV2(HBA_ENTRYPOINTSV2* pTable) {
  using namespace kavelsim;
  return Guarded("HBA_RegisterLibraryV2", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForAdapter("HBA_RegisterLibraryV2", std::nullopt);
    // Tests just the forced status and not EarlyStatus, because the table is the same whatever
    // topology or adapters there are.
    if (call.forced) return *call.forced;
    if (!pTable) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    FillEntryPoints(*pTable);
    return HBA_STATUS(HBA_STATUS_OK);
  });
}
