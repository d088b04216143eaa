// The standard SNIA HBA API (version 2) handlers of the Linux vendor library
// and HBA_RegisterLibraryV2, which hands them out. Slots without a Linux
// meaning (persistent binding, events, CT and ELS pass-through) stay null.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "linux/kavelhapi/FcValues.h"
#include "linux/kavelhapi/LibraryCalls.h"
#include "linux/kavelhapi/PciNames.h"

namespace kavel::linuxlib {

namespace {

// Answers SNIA HBA API calls from sysfs and from SCSI commands. HBA_RegisterLibraryV2 fills a
// table of function pointers; a client then opens an adapter by name or WWN and passes the handle
// to the other handlers. Attribute handlers resolve the handle through WithAdapter or WithTargets
// and fill the caller's structure, while SCSI handlers run a CScsiUnit command through RunOnLun or
// RunOnTarget and copy the ScsiResult out. The handlers share the tree, index and open handles of
// CLinuxLibrary::Instance(). Port 0 of an adapter is its physical port, the one port these calls
// number.
constexpr const char* kFcHosts = "class/fc_host/";

// The map is a bit field in big-endian words: type 08h is bit 8 of the first word, which is the
// lowest bit of byte 2. The other types are cleared first.
void SetFcp(HBA_FC4TYPES& types) {
  types = HBA_FC4TYPES{};
  types.bits[2] = 0x01;  // FC-4 type 08h (FCP)
}

// Gives an empty string for an unreadable attribute, so the text field it is copied to stays empty
// instead of failing the call. The folder must end with a slash, since the name is appended
// directly.
std::string Attribute(const std::string& strFolder, const char* pszName) {
  return CLinuxLibrary::Instance().Tree().Text(strFolder + pszName).value_or("");
}

// The remote ports of the physical port, targets first: what a SNIA client
// discovers through it. Virtual ports' remote ports are theirs, not its.
std::vector<const FcTarget*> DiscoveredPorts(const FcAdapter& adapter) {
  // The position in this list is the discovered-port index of the API. FillHostPortAttributes
  // reports its size and GetDiscoveredPortAttributes indexes it, so both must use this same filter
  // and order. With two targets and one other port on port 0, the valid indexes are 0 to 2, and 2
  // is the other port. The pointers lead into the adapter and are valid only as long as it is.
  std::vector<const FcTarget*> ports;
  for (const auto* pList : {&adapter.targets, &adapter.otherPorts}) {
    for (const FcTarget& remote : *pList) {
      if (remote.nPort == 0) ports.push_back(&remote);
    }
  }
  return ports;
}

// Searches without regard to nPort, so remote ports of virtual ports are found too. Returns the
// first match, or null; the pointer leads into the caller's vector.
const FcTarget* FindRemotePort(const std::vector<FcTarget>& ports, const HBA_WWN& wwn) {
  for (const FcTarget& remote : ports) {
    if (WwnEqual(remote.wwnPort, wwn)) return &remote;
  }
  return nullptr;
}

// The id in a PCI function's attribute ("0x8086"); empty when unreadable.
std::optional<std::uint16_t> PciIdOf(const std::string& strFunction, const char* pszName) {
  const auto value = HexOf(CLinuxLibrary::Instance().Tree().Text(strFunction + "/" + pszName));
  // PCI ids have 16 bits. A larger value is refused rather than cut, as 0x18086 would otherwise
  // pass for 0x8086.
  if (!value || *value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// Built on the first call, so a process whose adapters supply their own names never creates it.
// The language makes this initialization thread-safe, and the lookups take the object's own lock.
CPciNames& PciNames() {
  static CPciNames names;
  return names;
}

// What the FDMI attributes leave out, from the PCI function of the
// adapter's Ethernet device: its vendor and device names (pci.ids) and its
// revision as the hardware version.
void FillFromPciFunction(const FcAdapter& adapter, HBA_ADAPTERATTRIBUTES& aa) {
  // Fills only fields that are still empty, so it must run after the FDMI attributes have been
  // copied; what the driver registered takes precedence. An adapter without a PCI function keeps
  // its empty fields.
  const std::string strFunction = CLinuxLibrary::Instance().Machine().PciFunction(adapter);
  if (strFunction.empty()) return;
  const auto vendor = PciIdOf(strFunction, "vendor");
  const auto device = PciIdOf(strFunction, "device");
  if (aa.Manufacturer[0] == '\0' && vendor) CopyText(aa.Manufacturer, PciNames().Vendor(*vendor));
  // A device id has a meaning only together with its vendor id, so the model needs both, while the
  // manufacturer above needs just the vendor.
  if (aa.Model[0] == '\0' && vendor && device) CopyText(aa.Model, PciNames().Device(*vendor, *device));
  if (aa.HardwareVersion[0] == '\0') {
    CopyText(aa.HardwareVersion, CLinuxLibrary::Instance().Tree().Text(strFunction + "/revision").value_or(""));
  }
}

// Describes the physical port. WWNs, the FC id and the fabric come from the indexed adapter, the
// rest is read from the host's fc_host folder through the tree. The adapter needs its remote ports
// loaded, because the last field counts them; callers therefore come through WithTargets.
void FillHostPortAttributes(const FcAdapter& adapter, HBA_PORTATTRIBUTES& pa) {
  CSysfsTree& tree = CLinuxLibrary::Instance().Tree();
  const FcPort& port = adapter.ports[0];
  const std::string strFc = std::string(kFcHosts) + port.strHost + "/";
  pa = HBA_PORTATTRIBUTES{};
  pa.NodeWWN = port.wwnNode;
  pa.PortWWN = port.wwnPort;
  pa.PortFcId = port.dwFcId;
  pa.PortType = PortTypeOf(tree.Text(strFc + "port_type"));
  pa.PortState = PortStateOf(tree.Text(strFc + "port_state"));
  pa.PortSupportedClassofService = ClassesOf(tree.Text(strFc + "supported_classes"));
  pa.PortSupportedFc4Types = Fc4TypesOf(tree.Text(strFc + "supported_fc4s"));
  pa.PortActiveFc4Types = Fc4TypesOf(tree.Text(strFc + "active_fc4s"));
  CopyText(pa.PortSymbolicName, Attribute(strFc, "symbolic_name"));
  CopyText(pa.OSDeviceName, port.strHost);
  pa.PortSupportedSpeed = SupportedSpeedsOf(tree.Text(strFc + "supported_speeds"));
  pa.PortSpeed = SpeedOf(tree.Text(strFc + "speed"));
  pa.PortMaxFrameSize = FrameSizeOf(tree.Text(strFc + "maxframe_size"));
  pa.FabricName = port.wwnFabric;
  pa.NumberofDiscoveredPorts = static_cast<HBA_UINT32>(DiscoveredPorts(adapter).size());
}

// Describes a remote port, whether a target or another port. The path is built from the target's
// own folder and its rport name. Type, FC-4 types and speed are not read from sysfs: the port is
// reported as an N_Port with FCP and an unknown speed.
void FillTargetAttributes(const FcAdapter& adapter, const FcTarget& target, HBA_PORTATTRIBUTES& pa) {
  CSysfsTree& tree = CLinuxLibrary::Instance().Tree();
  const std::string strRp = target.strPath + "/fc_remote_ports/" + target.strRport + "/";
  pa = HBA_PORTATTRIBUTES{};
  pa.NodeWWN = target.wwnNode;
  pa.PortWWN = target.wwnPort;
  pa.PortFcId = target.dwFcId;
  pa.PortType = HBA_PORTTYPE_NPORT;
  pa.PortState = PortStateOf(tree.Text(strRp + "port_state"));
  pa.PortSupportedClassofService = ClassesOf(tree.Text(strRp + "supported_classes"));
  SetFcp(pa.PortSupportedFc4Types);
  SetFcp(pa.PortActiveFc4Types);
  pa.PortSpeed = HBA_PORTSPEED_UNKNOWN;
  pa.PortMaxFrameSize = FrameSizeOf(tree.Text(strRp + "maxframe_size"));
  // A remote port is in the fabric of the local port that reached it, which may be a virtual one,
  // so nPort picks the port instead of a fixed 0.
  pa.FabricName = adapter.ports[target.nPort].wwnFabric;
}

HBA_UINT32 GetVersion() { return HBA_LIBVERSION; }

HBA_STATUS LoadLibraryHandler() { return HBA_STATUS_OK; }

// Closes the handles that clients left open; the library object itself remains.
HBA_STATUS FreeLibraryHandler() {
  CLinuxLibrary::Instance().CloseAll();
  return HBA_STATUS_OK;
}

// The count bounds the indexes that GetAdapterName accepts. Both read the index anew, so an
// adapter that vanishes between the calls shows up there as an illegal index.
HBA_UINT32 GetNumberOfAdapters() {
  return Guarded(HBA_UINT32(0),
                 [] { return static_cast<HBA_UINT32>(CLinuxLibrary::Instance().Index().Adapters()->size()); });
}

// pszName: the caller's buffer of 256 bytes.
HBA_STATUS GetAdapterName(HBA_UINT32 dwIndex, char* pszName) {
  return Guarded(HBA_STATUS(HBA_STATUS_ERROR), [&]() -> HBA_STATUS {
    if (pszName == nullptr) return HBA_STATUS_ERROR_ARG;
    const auto spAdapters = CLinuxLibrary::Instance().Index().Adapters();
    if (dwIndex >= spAdapters->size()) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    const std::string& str = (*spAdapters)[dwIndex].strName;
    // At most 255 characters are copied, which leaves the last of the 256 bytes for the
    // terminator. A 300-character name is cut to 255, and the zero goes to pszName[255].
    const size_t n = std::min<size_t>(str.size(), 255);
    std::memcpy(pszName, str.data(), n);
    pszName[n] = '\0';
    return HBA_STATUS_OK;
  });
}

// A null name gives the same invalid handle as the fallback value handed to Guarded; this call has
// no status to tell the cases apart.
HBA_HANDLE OpenAdapter(char* pszName) {
  return Guarded(HBA_HANDLE(HBA_HANDLE_INVALID),
                 [&] { return pszName ? CLinuxLibrary::Instance().Open(pszName) : HBA_HANDLE(HBA_HANDLE_INVALID); });
}

// Accepts either the port or the node WWN of the physical port, so the WWN of a virtual port does
// not open its adapter. The first match in index order wins when adapters share a node WWN.
// Without a match *phAdapter is not written; when the open itself fails it holds
// HBA_HANDLE_INVALID.
HBA_STATUS OpenAdapterByWWN(HBA_HANDLE* phAdapter, HBA_WWN wwn) {
  return Guarded(HBA_STATUS(HBA_STATUS_ERROR), [&]() -> HBA_STATUS {
    if (phAdapter == nullptr) return HBA_STATUS_ERROR_ARG;
    CLinuxLibrary& library = CLinuxLibrary::Instance();
    for (const FcAdapter& adapter : *library.Index().Adapters()) {
      if (WwnEqual(adapter.ports[0].wwnPort, wwn) || WwnEqual(adapter.ports[0].wwnNode, wwn)) {
        *phAdapter = library.Open(adapter.strName);
        return *phAdapter == HBA_HANDLE_INVALID ? HBA_STATUS_ERROR : HBA_STATUS_OK;
      }
    }
    return HBA_STATUS_ERROR_ILLEGAL_WWN;
  });
}

void CloseAdapter(HBA_HANDLE hAdapter) { CLinuxLibrary::Instance().Close(hAdapter); }

// Collects the adapter's description in order of preference: first the fc_host attributes, then
// the PCI function for the empty manufacturer, model and hardware version, and last the driver
// name. Missing texts stay empty and do not change the status.
HBA_STATUS GetAdapterAttributes(HBA_HANDLE hAdapter, HBA_ADAPTERATTRIBUTES* pAttributes) {
  return WithAdapter(hAdapter, pAttributes, [&](const FcAdapter& adapter) {
    const std::string strFc = std::string(kFcHosts) + adapter.ports[0].strHost + "/";
    HBA_ADAPTERATTRIBUTES& aa = *pAttributes;
    aa = HBA_ADAPTERATTRIBUTES{};
    CopyText(aa.Manufacturer, Attribute(strFc, "manufacturer"));
    CopyText(aa.SerialNumber, Attribute(strFc, "serial_number"));
    CopyText(aa.Model, Attribute(strFc, "model"));
    CopyText(aa.ModelDescription, Attribute(strFc, "model_description"));
    aa.NodeWWN = adapter.ports[0].wwnNode;
    CopyText(aa.NodeSymbolicName, Attribute(strFc, "symbolic_name"));
    CopyText(aa.HardwareVersion, Attribute(strFc, "hardware_version"));
    CopyText(aa.DriverVersion, Attribute(strFc, "driver_version"));
    CopyText(aa.OptionROMVersion, Attribute(strFc, "optionrom_version"));
    CopyText(aa.FirmwareVersion, Attribute(strFc, "firmware_version"));
    // Virtual ports are not counted, which matches the handlers below that refuse a port index
    // other than 0.
    aa.NumberOfPorts = 1;
    FillFromPciFunction(adapter, aa);
    // The NIC's driver: the SCSI host's proc_name is only "fcoe", the same
    // for every software FCoE adapter.
    std::string strDriver = CLinuxLibrary::Instance().Machine().NetDriver(adapter);
    // The fallback for an adapter whose network driver is not known; proc_name names the driver of
    // the SCSI host.
    if (strDriver.empty()) strDriver = Attribute("class/scsi_host/" + adapter.ports[0].strHost + "/", "proc_name");
    CopyText(aa.DriverName, strDriver);
    return HBA_STATUS(HBA_STATUS_OK);
  });
}

// Goes through WithTargets, unlike the adapter attributes and statistics, because the port's
// attributes include the number of discovered ports.
HBA_STATUS GetAdapterPortAttributes(HBA_HANDLE hAdapter, HBA_UINT32 dwPort, HBA_PORTATTRIBUTES* pAttributes) {
  return WithTargets(hAdapter, pAttributes, [&](const FcAdapter& adapter) {
    if (dwPort != 0) return HBA_STATUS(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    FillHostPortAttributes(adapter, *pAttributes);
    return HBA_STATUS(HBA_STATUS_OK);
  });
}

HBA_STATUS GetPortStatistics(HBA_HANDLE hAdapter, HBA_UINT32 dwPort, HBA_PORTSTATISTICS* pStatistics) {
  return WithAdapter(hAdapter, pStatistics, [&](const FcAdapter& adapter) {
    if (dwPort != 0) return HBA_STATUS(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    CSysfsTree& tree = CLinuxLibrary::Instance().Tree();
    const std::string strStats = std::string(kFcHosts) + adapter.ports[0].strHost + "/statistics/";
    HBA_PORTSTATISTICS& s = *pStatistics;
    // Pairs each field of the caller's structure with its sysfs file name, so the loop below can
    // write straight through the pointers. A new counter needs just a line here.
    const std::pair<HBA_INT64*, const char*> counters[] = {
        {&s.SecondsSinceLastReset, "seconds_since_last_reset"},
        {&s.TxFrames, "tx_frames"},
        {&s.TxWords, "tx_words"},
        {&s.RxFrames, "rx_frames"},
        {&s.RxWords, "rx_words"},
        {&s.LIPCount, "lip_count"},
        {&s.NOSCount, "nos_count"},
        {&s.ErrorFrames, "error_frames"},
        {&s.DumpedFrames, "dumped_frames"},
        {&s.LinkFailureCount, "link_failure_count"},
        {&s.LossOfSyncCount, "loss_of_sync_count"},
        {&s.LossOfSignalCount, "loss_of_signal_count"},
        {&s.PrimitiveSeqProtocolErrCount, "prim_seq_protocol_err_count"},
        {&s.InvalidTxWordCount, "invalid_tx_word_count"},
        {&s.InvalidCRCCount, "invalid_crc_count"},
    };
    for (const auto& [pValue, pszName] : counters) *pValue = CounterOf(tree.Text(strStats + pszName));
    // Counters that cannot be read are -1 (not counted), also all of them
    // when the statistics folder is missing: the port is there all the same.
    return HBA_STATUS(HBA_STATUS_OK);
  });
}

HBA_STATUS GetDiscoveredPortAttributes(HBA_HANDLE hAdapter, HBA_UINT32 dwPort, HBA_UINT32 dwDiscovered,
                                       HBA_PORTATTRIBUTES* pAttributes) {
  return WithTargets(hAdapter, pAttributes, [&](const FcAdapter& adapter) {
    const auto discovered = DiscoveredPorts(adapter);
    // The list is built again on each call, so an index obtained before a change in the fabric may
    // now name another port or be out of range.
    if (dwPort != 0 || dwDiscovered >= discovered.size()) return HBA_STATUS(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    FillTargetAttributes(adapter, *discovered[dwDiscovered], *pAttributes);
    return HBA_STATUS(HBA_STATUS_OK);
  });
}

// Looks for the WWN on the physical port first, then among the targets, then among the other
// remote ports. Neither search is narrowed to one local port, so this call can describe remote
// ports that the discovered-port index leaves out. The WWN of a virtual port of this adapter is
// not compared here.
HBA_STATUS GetPortAttributesByWWN(HBA_HANDLE hAdapter, HBA_WWN wwn, HBA_PORTATTRIBUTES* pAttributes) {
  return WithTargets(hAdapter, pAttributes, [&](const IndexedAdapter& adapter) {
    if (WwnEqual(wwn, adapter.ports[0].wwnPort)) {
      FillHostPortAttributes(adapter, *pAttributes);
    } else if (const FcTarget* pTarget = FindTarget(adapter, wwn, nullptr)) {
      FillTargetAttributes(adapter, *pTarget, *pAttributes);
    } else if (const FcTarget* pOther = FindRemotePort(adapter.otherPorts, wwn)) {
      FillTargetAttributes(adapter, *pOther, *pAttributes);
    } else {
      return HBA_STATUS(HBA_STATUS_ERROR_ILLEGAL_WWN);
    }
    return HBA_STATUS(HBA_STATUS_OK);
  });
}

// The handle is ignored because the adapters share one tree: a refresh for one makes the cached
// values of all of them stale.
void RefreshInformation(HBA_HANDLE) { CLinuxLibrary::Instance().Tree().Invalidate(); }

void FillMappingEntry(const FcAdapter& adapter, const FcTarget& t, const FcLun& l, HBA_FCPSCSIENTRY& e) {
  e = HBA_FCPSCSIENTRY{};
  // The block device is preferred, for example "/dev/sda"; a unit without one, such as a tape
  // drive, falls back to its sg node, and a unit with neither gets an empty name.
  const std::string strNode = !l.strBlock.empty() ? "/dev/" + l.strBlock : (!l.strSg.empty() ? "/dev/" + l.strSg : "");
  CopyText(e.ScsiId.OSDeviceName, strNode);
  // The bus number is the SCSI host's number, taken from behind the 't' of its name: "host3" gives
  // 3. The host is that of the local port which reached the target, so LUNs behind a virtual port
  // carry that port's number.
  e.ScsiId.ScsiBusNumber = NumberAfter(adapter.ports[t.nPort].strHost, 't').value_or(0);
  e.ScsiId.ScsiTargetNumber = t.wTarget;
  e.ScsiId.ScsiOSLun = static_cast<HBA_UINT32>(l.ullLun);
  e.FcpId.FcId = t.dwFcId;
  e.FcpId.NodeWWN = t.wwnNode;
  e.FcpId.PortWWN = t.wwnPort;
  e.FcpId.FcpLun = FcpLunOf(l.ullLun);
}

// Lists LUNs of physical and virtual ports together; GetFcpTargetMappingV2 separates them.
HBA_STATUS GetFcpTargetMapping(HBA_HANDLE hAdapter, HBA_FCPTARGETMAPPING* pMapping) {
  return WithTargets(hAdapter, pMapping, [&](const FcAdapter& adapter) {
    // Flattened first, so that the total is known before anything is written and entry i can be
    // found directly. Two targets with three and two LUNs give five pairs, and entry 3 is the
    // first LUN of the second target.
    std::vector<std::pair<const FcTarget*, const FcLun*>> luns;
    for (const FcTarget& t : adapter.targets) {
      for (const FcLun& l : t.luns) luns.emplace_back(&t, &l);
    }
    HBA_FCPSCSIENTRY* pEntries = pMapping->entry;
    return FillList(pMapping->NumberOfEntries, luns.size(),
                    [&](size_t i) { FillMappingEntry(adapter, *luns[i].first, *luns[i].second, pEntries[i]); });
  });
}

// The unit's device identification (VPD page 83h) as the kernel keeps it,
// cut to the field; zeros when sysfs does not hold it.
void FillLuid(const FcLun& lun, HBA_LUID& luid) {
  luid = HBA_LUID{};
  const std::string strPage = CLinuxLibrary::Instance().Tree().Bytes(lun.strPath + "/vpd_pg83").value_or("");
  // The smaller of both sizes is copied: a longer page is cut at the end of the buffer, and a
  // shorter one leaves the zeros set above behind it.
  std::memcpy(luid.buffer, strPage.data(), std::min(strPage.size(), sizeof luid.buffer));
}

// The LUNs of the targets that the port with the WWN reaches, physical or
// virtual: each port lists only its own.
HBA_STATUS GetFcpTargetMappingV2(HBA_HANDLE hAdapter, HBA_WWN wwnHbaPort, HBA_FCPTARGETMAPPINGV2* pMapping) {
  return WithTargets(hAdapter, pMapping, [&](const FcAdapter& adapter) {
    // The number of ports serves as "not found", since it is no valid index; the loop ends once
    // nPort differs from it. With three ports, a match on the second gives 1, and no match leaves
    // 3.
    size_t nPort = adapter.ports.size();
    for (size_t i = 0; i < adapter.ports.size() && nPort == adapter.ports.size(); ++i) {
      if (WwnEqual(adapter.ports[i].wwnPort, wwnHbaPort)) nPort = i;
    }
    if (nPort == adapter.ports.size()) return HBA_STATUS(HBA_STATUS_ERROR_ILLEGAL_WWN);
    std::vector<std::pair<const FcTarget*, const FcLun*>> luns;
    for (const FcTarget& t : adapter.targets) {
      if (t.nPort != nPort) continue;
      for (const FcLun& l : t.luns) luns.emplace_back(&t, &l);
    }
    HBA_FCPSCSIENTRYV2* pEntries = pMapping->entry;
    return FillList(pMapping->NumberOfEntries, luns.size(), [&](size_t i) {
      HBA_FCPSCSIENTRY entry;
      // Version 2 entries consist of the version 1 parts plus the LUID, so a temporary version 1
      // entry is filled and its two parts are copied over.
      FillMappingEntry(adapter, *luns[i].first, *luns[i].second, entry);
      pEntries[i].ScsiId = entry.ScsiId;
      pEntries[i].FcpId = entry.FcpId;
      FillLuid(*luns[i].second, pEntries[i].LUID);
    });
  });
}

// Version-2 form: the sizes are in/out and the SCSI status byte is reported.
HBA_STATUS ReplyV2(const ScsiResult& r, void* pRsp, HBA_UINT32* pRspSize, HBA_UINT8* pScsiStatus, void* pSense,
                   HBA_UINT32* pSenseSize) {
  // The sizes come in as the room in the buffers and go out as the bytes copied, so they are read
  // before being overwritten. Response data is copied only on HBA_STATUS_OK and sense only on a
  // check condition; the size of the other one is set to 0, which tells the caller that its buffer
  // holds nothing new. The SCSI status pointer is optional, as the handlers do not check it.
  const HBA_UINT32 dwRsp = pRspSize ? *pRspSize : 0;
  const HBA_UINT32 dwSense = pSenseSize ? *pSenseSize : 0;
  const HBA_UINT32 dwRspDone = r.status == HBA_STATUS_OK ? CopyOut(r.data, pRsp, dwRsp) : 0;
  const HBA_UINT32 dwSenseDone = r.status == HBA_STATUS_SCSI_CHECK_CONDITION ? CopyOut(r.sense, pSense, dwSense) : 0;
  if (pRspSize) *pRspSize = dwRspDone;
  if (pSenseSize) *pSenseSize = dwSenseDone;
  if (pScsiStatus) *pScsiStatus = r.bScsiStatus;
  return r.status;
}

// Shared by both forms of the INQUIRY call. The older form passes null for pLocal because its
// caller names no local port; the version 2 form passes the WWN it was given.
ScsiResult Inquiry(HBA_HANDLE hAdapter, const HBA_WWN* pLocal, HBA_WWN wwnTarget, HBA_UINT64 ullFcpLun, bool bEvpd,
                   HBA_UINT32 dwPage, HBA_UINT32 dwSize) {
  return RunOnLun(hAdapter, pLocal, wwnTarget, ullFcpLun, [&](CScsiUnit& unit, const FcTarget&, const FcLun& lun) {
    // The page code has one byte in the command. A larger number becomes FFh instead of being cut,
    // since cutting would turn 183h into 83h and answer for a page nobody asked for.
    return unit.Inquiry(lun, bEvpd, static_cast<std::uint8_t>(dwPage > 0xFF ? 0xFF : dwPage), dwSize);
  });
}

// Runs on the target rather than on a LUN, so the caller needs no LUN number to begin with.
ScsiResult ReportLuns(HBA_HANDLE hAdapter, const HBA_WWN* pLocal, HBA_WWN wwnTarget, HBA_UINT32 dwSize) {
  return RunOnTarget(hAdapter, pLocal, wwnTarget,
                     [&](CScsiUnit& unit, const FcTarget& target) { return unit.ReportLuns(target, dwSize); });
}

// Takes no size, because the 10-byte command has no allocation length; the caller's room matters
// only when the reply is copied.
ScsiResult ReadCapacity10(HBA_HANDLE hAdapter, const HBA_WWN* pLocal, HBA_WWN wwnTarget, HBA_UINT64 ullFcpLun) {
  return RunOnLun(hAdapter, pLocal, wwnTarget, ullFcpLun,
                  [&](CScsiUnit& unit, const FcTarget&, const FcLun& lun) { return unit.ReadCapacity10(lun); });
}

// The version 1 form: the sizes are passed by value, so the caller learns neither how many bytes
// were filled nor the SCSI status byte. Both buffers are required, even though a successful
// command returns no sense data.
HBA_STATUS SendScsiInquiry(HBA_HANDLE hAdapter, HBA_WWN wwnPort, HBA_UINT64 ullFcpLun, HBA_UINT8 bEvpd,
                           HBA_UINT32 dwPage, void* pRsp, HBA_UINT32 dwRspSize, void* pSense, HBA_UINT32 dwSenseSize) {
  return Guarded(HBA_STATUS(HBA_STATUS_ERROR), [&]() -> HBA_STATUS {
    if (!pRsp || !pSense) return HBA_STATUS_ERROR_ARG;
    // Only the lowest bit of bEvpd counts, as in byte 1 of the INQUIRY command.
    return ReplyFixed(Inquiry(hAdapter, nullptr, wwnPort, ullFcpLun, bEvpd & 1, dwPage, dwRspSize), pRsp, dwRspSize,
                      pSense, dwSenseSize);
  });
}

HBA_STATUS SendReportLUNs(HBA_HANDLE hAdapter, HBA_WWN wwnPort, void* pRsp, HBA_UINT32 dwRspSize, void* pSense,
                          HBA_UINT32 dwSenseSize) {
  // The response size serves twice, as the allocation length of the command and as the limit when
  // the reply is copied.
  return Guarded(HBA_STATUS(HBA_STATUS_ERROR), [&]() -> HBA_STATUS {
    if (!pRsp || !pSense) return HBA_STATUS_ERROR_ARG;
    return ReplyFixed(ReportLuns(hAdapter, nullptr, wwnPort, dwRspSize), pRsp, dwRspSize, pSense, dwSenseSize);
  });
}

HBA_STATUS SendReadCapacity(HBA_HANDLE hAdapter, HBA_WWN wwnPort, HBA_UINT64 ullFcpLun, void* pRsp,
                            HBA_UINT32 dwRspSize, void* pSense, HBA_UINT32 dwSenseSize) {
  return Guarded(HBA_STATUS(HBA_STATUS_ERROR), [&]() -> HBA_STATUS {
    if (!pRsp || !pSense) return HBA_STATUS_ERROR_ARG;
    return ReplyFixed(ReadCapacity10(hAdapter, nullptr, wwnPort, ullFcpLun), pRsp, dwRspSize, pSense, dwSenseSize);
  });
}

HBA_STATUS ScsiInquiryV2(HBA_HANDLE hAdapter, HBA_WWN wwnHbaPort, HBA_WWN wwnTarget, HBA_UINT64 ullFcpLun,
                         HBA_UINT8 bCdb1, HBA_UINT8 bCdb2, void* pRsp, HBA_UINT32* pRspSize, HBA_UINT8* pScsiStatus,
                         void* pSense, HBA_UINT32* pSenseSize) {
  return Guarded(HBA_STATUS(HBA_STATUS_ERROR), [&]() -> HBA_STATUS {
    if (!pRsp || !pRspSize || !pSense || !pSenseSize) return HBA_STATUS_ERROR_ARG;
    // bCdb1 and bCdb2 are bytes 1 and 2 of the INQUIRY command: 01h with 83h asks for VPD page
    // 83h, 00h with 00h for the standard data. *pRspSize is read here as the allocation length,
    // before ReplyV2 replaces it with the bytes copied.
    const ScsiResult r = Inquiry(hAdapter, &wwnHbaPort, wwnTarget, ullFcpLun, bCdb1 & 1, bCdb2, *pRspSize);
    return ReplyV2(r, pRsp, pRspSize, pScsiStatus, pSense, pSenseSize);
  });
}

HBA_STATUS ScsiReportLUNsV2(HBA_HANDLE hAdapter, HBA_WWN wwnHbaPort, HBA_WWN wwnTarget, void* pRsp,
                            HBA_UINT32* pRspSize, HBA_UINT8* pScsiStatus, void* pSense, HBA_UINT32* pSenseSize) {
  return Guarded(HBA_STATUS(HBA_STATUS_ERROR), [&]() -> HBA_STATUS {
    // These four must be present because the sizes are read and written back. On this early return
    // neither is changed.
    if (!pRsp || !pRspSize || !pSense || !pSenseSize) return HBA_STATUS_ERROR_ARG;
    const ScsiResult r = ReportLuns(hAdapter, &wwnHbaPort, wwnTarget, *pRspSize);
    return ReplyV2(r, pRsp, pRspSize, pScsiStatus, pSense, pSenseSize);
  });
}

HBA_STATUS ScsiReadCapacityV2(HBA_HANDLE hAdapter, HBA_WWN wwnHbaPort, HBA_WWN wwnTarget, HBA_UINT64 ullFcpLun,
                              void* pRsp, HBA_UINT32* pRspSize, HBA_UINT8* pScsiStatus, void* pSense,
                              HBA_UINT32* pSenseSize) {
  return Guarded(HBA_STATUS(HBA_STATUS_ERROR), [&]() -> HBA_STATUS {
    if (!pRsp || !pRspSize || !pSense || !pSenseSize) return HBA_STATUS_ERROR_ARG;
    // *pRspSize does not go into the command; ReplyV2 applies it when copying.
    const ScsiResult r = ReadCapacity10(hAdapter, &wwnHbaPort, wwnTarget, ullFcpLun);
    return ReplyV2(r, pRsp, pRspSize, pScsiStatus, pSense, pSenseSize);
  });
}

// The version is returned even for a null pointer, so a caller can ask for it alone.
HBA_UINT32 GetVendorLibraryAttributes(HBA_LIBRARYATTRIBUTES* pAttributes) {
  if (pAttributes) {
    *pAttributes = HBA_LIBRARYATTRIBUTES{};
    CopyText(pAttributes->LibPath, "libkavelhapi.so");
    CopyText(pAttributes->VName, "Kavel (Linux FC transport)");
    CopyText(pAttributes->VVersion, "1.0");
  }
  return HBA_LIBVERSION;
}

void FillEntryPoints(HBA_ENTRYPOINTSV2& t) {
  // Clears what the caller left in the table, so a slot not assigned below is reliably null and
  // can be tested before a call.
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
  t.GetFcpTargetMappingV2Handler = GetFcpTargetMappingV2;
  t.ScsiInquiryHandler = SendScsiInquiry;
  t.ReportLUNsHandler = SendReportLUNs;
  t.ReadCapacityHandler = SendReadCapacity;
  t.OpenAdapterByWWNHandler = OpenAdapterByWWN;
  t.ScsiInquiryV2Handler = ScsiInquiryV2;
  t.ScsiReportLUNsV2Handler = ScsiReportLUNsV2;
  t.ScsiReadCapacityV2Handler = ScsiReadCapacityV2;
  t.GetVendorLibraryAttributesHandler = GetVendorLibraryAttributes;
}

}  // namespace
}  // namespace kavel::linuxlib

// Touches neither adapters nor handles, so it can be called before anything else and repeated with
// the same result.
KAVEL_LINUX_EXPORT HBA_STATUS HBA_RegisterLibraryV2(HBA_ENTRYPOINTSV2* pTable) {
  if (pTable == nullptr) return HBA_STATUS_ERROR_ARG;
  kavel::linuxlib::FillEntryPoints(*pTable);
  return HBA_STATUS_OK;
}
