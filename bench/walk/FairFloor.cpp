/*
 * Reads each adapter through the vendor library's calls and builds the agent's kinds of records
 * from the answers, keeping no answer from one walk to the next. Load pairs the agent's HBA
 * records with the vendor's adapters and fetches the fixed texts; Walk then goes adapter by
 * adapter. Within an adapter the order matters: the fabrics' ports select the targets, and the
 * targets select the LUNs. The list reads share m_buffer, so entries needed later are copied into
 * member vectors first. A failed call is counted in m_nFailed and the walk goes on.
 */
#include "bench/walk/FairFloor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace fcoebench {
namespace {

// Also the most that INQUIRY data can announce: 5 bytes up to and including the length byte, plus
// a length of at most 255.
constexpr HBA_UINT32 kScsiBufferBytes = 260;
constexpr HBA_UINT32 kUnitSerialNumberPage = 0x80;
constexpr unsigned int kTextNotAvailable = 1152;
constexpr int kUtf8 = 65001;
constexpr DWORD kKindPhysical = 0;
constexpr DWORD kKindVirtual = 1;
// Peripheral qualifier of a LUN with no unit behind it.
constexpr unsigned char kQualifierNoUnit = 3;
constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kTiB = 1ull << 40;
// Compared as a double before the capacity is cast, because casting a double of 2^64 or more to a
// 64-bit integer is undefined.
constexpr double kCapacityLimit = 18446744073709551616.0;  // 2^64

CTovString Text(unsigned int uId) {
  CTovString str;
  str.LoadCommonResString(uId);
  return str;
}

// Writes two digits and a separator per byte, 24 characters in all; the last separator is the
// terminating NUL. Bytes 0x50, 0x06 begin the text "50:06:".
void FormatWWN(const HBA_UINT8* pWWN, CTovString& strOut) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  wchar_t szText[3 * 8];
  for (int i = 0; i < 8; ++i) {
    szText[3 * i] = kDigits[pWWN[i] >> 4];
    szText[3 * i + 1] = kDigits[pWWN[i] & 0xF];
    szText[3 * i + 2] = i < 7 ? L':' : L'\0';
  }
  strOut = szText;
}

// A zero WWN marks a list entry to be left out; the port, target and mapping lists are all
// filtered with this.
bool IsZero(const HBA_WWN& wwn) {
  return std::all_of(std::begin(wwn.wwn), std::end(wwn.wwn), [](HBA_UINT8 b) { return b == 0; });
}

// UTF-8 bytes, at most nMax of them, as wide text; false when they do not convert.
bool FromUtf8(const char* psz, size_t nMax, CTovString& strOut) {
  // The vendor's fixed-size fields may be filled to the end without a NUL, so the length is
  // bounded by nMax.
  const size_t nBytes = strnlen(psz, nMax);
  wchar_t szWide[kScsiBufferBytes + 1] = {};
  const int nChars = nBytes == 0 ? 0
                                 : CTovString::TovMultiByteToWideChar(kUtf8, 0, psz, static_cast<int>(nBytes), szWide,
                                                                      static_cast<int>(kScsiBufferBytes));
  // Zero characters mean a failure only when there were bytes to convert; an empty input succeeds
  // and gives an empty string.
  if (nBytes != 0 && nChars <= 0) return false;
  szWide[std::max(nChars, 0)] = L'\0';
  strOut = szWide;
  return true;
}

// Up to nBytes characters of an INQUIRY field, to its first NUL.
void AsciiField(const unsigned char* p, size_t nBytes, CTovString& strOut) {
  // Room for 16 characters and the NUL, so nBytes must not exceed 16. Callers pass 8 for the
  // vendor and 16 for the product; trailing spaces are kept.
  wchar_t szText[17];
  size_t n = 0;
  for (; n < nBytes && p[n] != 0; ++n) szText[n] = static_cast<wchar_t>(p[n]);
  szText[n] = L'\0';
  strOut = szText;
}

// SCSI responses carry their numbers with the highest byte first: 00 00 02 00 gives 512. At most 8
// bytes fit the result.
std::uint64_t BigEndian(const unsigned char* p, size_t nBytes) {
  std::uint64_t ull = 0;
  for (size_t i = 0; i < nBytes; ++i) ull = (ull << 8) | p[i];
  return ull;
}

// Compares whole values, not bits: a speed of 3 or 0 matches no case and gets the default text.
unsigned int SpeedTextId(HBA_PORTSPEED dwSpeed) {
  switch (dwSpeed) {
    case 1:
      return 1117;
    case 2:
      return 1113;
    case 4:
      return 1123;
    case 8:
      return 1122;
    default:
      return 2020;
  }
}

// Two port types belong to each kind. A kind other than kKindPhysical is treated as virtual.
bool OfKind(HBA_UINT8 bType, DWORD dwKind) {
  return dwKind == kKindPhysical ? bType == KAVEL_PORT_TYPE_PHYSICAL || bType == KAVEL_PORT_TYPE_PHYSICAL_NOFABRIC
                                 : bType == KAVEL_PORT_TYPE_VIRTUAL || bType == KAVEL_PORT_TYPE_VIRTUAL_CREATED;
}

// Works on the LUN's 8 bytes as they lie in memory, so the host's byte order does not matter.
// Bytes 00 05 followed by zeros give "5". Bytes 41 02 followed by zeros have 01 in the top two
// bits and give (1 << 8) | 2 = "258". Other forms, such as C1 01 followed by zeros, are written in
// full as "0xC101000000000000".
void FormatLUNNumber(HBA_UINT64 ullFcpLun, CTovString& strOut) {
  HBA_UINT8 ab[8];
  std::memcpy(ab, &ullFcpLun, sizeof ab);
  const bool bSingleLevel = std::all_of(ab + 2, ab + 8, [](HBA_UINT8 b) { return b == 0; });
  if (bSingleLevel && ab[0] == 0) {
    strOut.FormatString(L"%u", static_cast<unsigned int>(ab[1]));
  } else if (bSingleLevel && (ab[0] >> 6) == 1) {
    strOut.FormatString(L"%u", (static_cast<unsigned int>(ab[0] & 0x3F) << 8) | ab[1]);
  } else {
    strOut.FormatString(L"0x%02X%02X%02X%02X%02X%02X%02X%02X", ab[0], ab[1], ab[2], ab[3], ab[4], ab[5], ab[6], ab[7]);
  }
}

// The WWN is packed into an integer in the host's byte order. That serves for sorting and
// equality, but the resulting order is not the WWNs' own.
std::pair<DWORD, std::uint64_t> TargetKey(DWORD dwFcId, const HBA_WWN& wwn) {
  std::uint64_t ull = 0;
  std::memcpy(&ull, wwn.wwn, sizeof ull);
  return {dwFcId, ull};
}

}  // namespace

// Fails as soon as one HBA record has no adapter of the same name. Adapters are appended to
// m_vecAdapters, so it is to be called once per object.
bool CFairFloor::Load(const std::vector<TOV_FCOE_HBA>& vecHostHBAs, std::string& strError) {
  if (!m_vendor.Load(strError)) return false;
  for (const TOV_FCOE_HBA& host : vecHostHBAs) {
    // The vendor's names are narrow and the agent's wide, so each is converted before the
    // comparison; a name that does not convert matches nothing.
    const auto it = std::find_if(m_vendor.Adapters().begin(), m_vendor.Adapters().end(), [&](const auto& adapter) {
      CTovString strName;
      return FromUtf8(adapter.first.c_str(), adapter.first.size(), strName) && strName == host.strHbaName;
    });
    if (it == m_vendor.Adapters().end()) {
      strError = "an HBA record of the agent names no adapter of the vendor library";
      return false;
    }
    m_vecAdapters.push_back({it->second, host});
  }
  // Filled by position, so the ids must stay in the order of the struct's members. Walks only copy
  // or format these texts; the speed text and the counters' labels are still loaded during each
  // walk.
  m_texts = {Text(1144), Text(kTextNotAvailable),
             Text(1156), Text(1157),
             Text(1154), Text(1155),
             Text(1142), Text(1143),
             Text(1145), Text(1146),
             Text(1147), Text(1148),
             Text(1149), Text(1150),
             Text(1151)};
  return true;
}

// Appends to records without clearing them, so the caller passes an empty set for one walk's
// result. The failure count starts again at zero with each walk.
unsigned CFairFloor::Walk(WalkRecords& records) {
  m_nFailed = 0;
  for (const Adapter& adapter : m_vecAdapters) WalkAdapter(adapter, records);
  return m_nFailed;
}

void CFairFloor::WalkAdapter(const Adapter& adapter, WalkRecords& records) {
  AddHBA(adapter, records);
  // Holds pointers into m_vecPortEntries, which stays unchanged until the next adapter's
  // AddFabrics; by then this vector is gone.
  std::vector<PortSeen> vecPorts;
  AddFabrics(adapter, records, vecPorts);
  // records may already hold the targets of earlier adapters. AddLUNs starts at this index and
  // uses it to line up the records with m_vecTargetPorts, which covers this adapter alone.
  const size_t nFirstTarget = records.vecTargets.size();
  AddTargets(adapter, vecPorts, records);
  AddVLANs(adapter, records);
  AddLUNs(adapter, nFirstTarget, records);
  AddStatistics(adapter, records);
}

void CFairFloor::AddHBA(const Adapter& adapter, WalkRecords& records) {
  // Added before the calls, so an adapter whose attributes cannot be read still has a record,
  // without the fields set below.
  TOV_FCOE_HBA& hba = records.vecHBAs.emplace_back();
  HBA_PORTATTRIBUTES port{};
  HBA_ADAPTERATTRIBUTES attributes{};
  const HBA_ENTRYPOINTSV2& table = m_vendor.Table();
  if (table.GetAdapterPortAttributesHandler(adapter.hAdapter, 0, &port) != HBA_STATUS_OK ||
      table.GetAdapterAttributesHandler(adapter.hAdapter, &attributes) != HBA_STATUS_OK) {
    ++m_nFailed;
    return;
  }
  // The properties name the adapter's network function, where its PCI
  // location comes from.
  KAVEL_FC_NIC_PROPERTIES properties{};
  // A failure here is counted but does not end the method, as no field of the record comes from
  // the properties.
  m_nFailed += m_vendor.pfnProperties(adapter.hAdapter, &properties) != HBA_STATUS_OK;
  hba.strDescription = m_texts.strDescription;
  // Names, PCI location and link status come from the record given to Load; the WWNs, port id,
  // model and speed are read afresh in each walk.
  hba.strAdapterName = adapter.host.strAdapterName;
  hba.strAdapterInfo = adapter.host.strAdapterInfo;
  hba.strHbaName = adapter.host.strHbaName;
  hba.strPciLocation = adapter.host.strPciLocation;
  FormatWWN(port.PortWWN.wwn, hba.strPortWWN);
  FormatWWN(port.NodeWWN.wwn, hba.strNodeWWN);
  hba.dwPortFcId = port.PortFcId;
  FromUtf8(attributes.Model, sizeof attributes.Model, hba.strModel);
  hba.strPortSpeed.LoadCommonResString(SpeedTextId(port.PortSpeed));
  hba.strLinkStatus = adapter.host.strLinkStatus;
}

// Makes one record per counter. If the port statistics cannot be read there are none for this
// adapter.
void CFairFloor::AddStatistics(const Adapter& adapter, WalkRecords& records) {
  HBA_PORTSTATISTICS port{};
  if (m_vendor.Table().GetPortStatisticsHandler(adapter.hAdapter, 0, &port) != HBA_STATUS_OK) {
    ++m_nFailed;
    return;
  }
  // Zeroed first, so if the call fails without filling it, the last two counters are reported as 0
  // while the failure is counted.
  KAVEL_FC_NIC_PROPERTIES properties{};
  m_nFailed += m_vendor.pfnProperties(adapter.hAdapter, &properties) != HBA_STATUS_OK;
  const HBA_INT64 allValues[] = {port.SecondsSinceLastReset,
                                 port.TxFrames,
                                 port.TxWords,
                                 port.RxFrames,
                                 port.RxWords,
                                 port.LIPCount,
                                 port.NOSCount,
                                 port.ErrorFrames,
                                 port.DumpedFrames,
                                 port.LinkFailureCount,
                                 port.LossOfSyncCount,
                                 port.LossOfSignalCount,
                                 port.PrimitiveSeqProtocolErrCount,
                                 port.InvalidTxWordCount,
                                 port.InvalidCRCCount,
                                 static_cast<HBA_INT64>(properties.ullFcoeRxDropped),
                                 static_cast<HBA_INT64>(properties.ullFipKeepAliveTx)};
  // The values take the ids 1180 to 1196 by position, so a counter added, removed or moved in
  // allValues needs the same change in the string resources.
  unsigned int uLabel = 1180;  // the counters' labels, in this order
  for (HBA_INT64 llValue : allValues) {
    TOV_FCOE_STATISTICS& record = records.vecStatistics.emplace_back();
    record.strAdapterName = adapter.host.strAdapterName;
    record.strAdapterInfo = adapter.host.strAdapterInfo;
    record.dwStatisticId = uLabel;
    record.strName.LoadCommonResString(uLabel++);
    record.ullValue = static_cast<ULONGLONG>(llValue);
    // A counter of -1 becomes all ones when cast to unsigned. It is shown as not available, while
    // ullValue keeps the raw number.
    if (record.ullValue == ~ULONGLONG{0}) {
      record.strValue = m_texts.strNotAvailable;
    } else {
      record.strValue.FormatString(L"%I64u", record.ullValue);
    }
  }
}

void CFairFloor::AddVLANs(const Adapter& adapter, WalkRecords& records) {
  const HBA_UINT32 dwCount = ReadVendorList<KAVEL_VLAN_LIST>(
      m_buffer, VlanListBytes, &KAVEL_VLAN_LIST::dwNumberOfEntries,
      [&](KAVEL_VLAN_LIST* p) { return m_vendor.pfnVlans(adapter.hAdapter, p); }, m_nFailed);
  // Taken after the read, which is handed m_buffer itself: a pointer from before it would be stale
  // if the buffer had grown.
  const auto* pList = reinterpret_cast<const KAVEL_VLAN_LIST*>(m_buffer.data());
  for (HBA_UINT32 i = 0; i < dwCount; ++i) {
    TOV_FCOE_VLAN& vlan = records.vecVLANs.emplace_back();
    // One entry packs the VLAN's id and its state; the two macros take them apart.
    vlan.dwVlanId = KAVEL_VLAN_ENTRY_ID(pList->Entries[i]);
    vlan.dwVlanState = KAVEL_VLAN_ENTRY_STATE(pList->Entries[i]);
    vlan.strVlanName.FormatString(m_texts.strVlanName, static_cast<unsigned int>(vlan.dwVlanId));
    // Whatever state is not the active one gets the inactive text; dwVlanState keeps the number.
    vlan.strVlanState = vlan.dwVlanState == KAVEL_VLAN_STATE_ACTIVE ? m_texts.strVlanActive : m_texts.strVlanInactive;
    vlan.strAdapterName = adapter.host.strAdapterName;
    vlan.strAdapterInfo = adapter.host.strAdapterInfo;
  }
}

// Reads the adapter's port list once and makes at most two fabrics from it, one physical and one
// virtual. Ports are recorded only through these fabrics, so an adapter with neither adds no ports
// and, in turn, no targets or LUNs.
void CFairFloor::AddFabrics(const Adapter& adapter, WalkRecords& records, std::vector<PortSeen>& vecPorts) {
  const HBA_UINT32 dwCount = ReadVendorList<KAVEL_PORT_LIST>(
      m_buffer, PortListBytes, &KAVEL_PORT_LIST::dwNumberOfEntries,
      [&](KAVEL_PORT_LIST* p) { return m_vendor.pfnPorts(adapter.hAdapter, p); }, m_nFailed);
  const auto* pList = reinterpret_cast<const KAVEL_PORT_LIST*>(m_buffer.data());
  m_vecPortEntries.clear();
  // Copied because AddTargets reuses m_buffer while it still needs these entries. An entry without
  // wwn2 is dropped; that is the name by which AddTargets finds a port's targets.
  std::copy_if(pList->Entries, pList->Entries + dwCount, std::back_inserter(m_vecPortEntries),
               [](const KAVEL_PORT_ENTRY& entry) { return !IsZero(entry.wwn2); });
  const auto Has = [&](auto&& test) { return std::any_of(m_vecPortEntries.begin(), m_vecPortEntries.end(), test); };
  // The physical port's fabric needs a logged-in physical port to exist.
  if (Has([](const KAVEL_PORT_ENTRY& e) { return e.bPortType == KAVEL_PORT_TYPE_PHYSICAL; })) {
    // An entry of type PHYSICAL_NOFABRIC does not bring about this fabric, but OfKind lets it in
    // once a PHYSICAL one is there. The physical fabric goes first, which also puts its ports and
    // their targets ahead of the virtual ones.
    AddFabric(adapter, m_vecPortEntries, kKindPhysical, records, vecPorts);
  }
  if (Has([](const KAVEL_PORT_ENTRY& e) { return OfKind(e.bPortType, kKindVirtual); })) {
    AddFabric(adapter, m_vecPortEntries, kKindVirtual, records, vecPorts);
  }
}

// Gathers the entries of one kind into a single fabric record and adds a port record for each.
// vecPorts receives pointers into vecEntries, so the latter must stay unchanged as long as
// vecPorts is used.
void CFairFloor::AddFabric(const Adapter& adapter, const std::vector<KAVEL_PORT_ENTRY>& vecEntries, DWORD dwKind,
                           WalkRecords& records, std::vector<PortSeen>& vecPorts) {
  TOV_FCOE_FABRIC fabric;
  fabric.dwKind = dwKind;
  fabric.strKind = dwKind == kKindPhysical ? m_texts.strKindPhysical : m_texts.strKindVirtual;
  fabric.strAdapterName = adapter.host.strAdapterName;
  fabric.strAdapterInfo = adapter.host.strAdapterInfo;
  for (const KAVEL_PORT_ENTRY& entry : vecEntries) {
    if (!OfKind(entry.bPortType, dwKind)) continue;
    // Until an entry names the fabric, each one gives it its identity.
    if (fabric.strName.IsEmpty()) {
      // A physical fabric is named only by a PHYSICAL entry with a nonzero fabric value. If a
      // PHYSICAL_NOFABRIC entry comes first, it sets the WWNs and numbers but no name; a PHYSICAL
      // entry after it then overwrites them and sets the name, and later entries change nothing.
      const bool bNamed =
          dwKind == kKindVirtual || (entry.dwFabricValue != 0 && entry.bPortType == KAVEL_PORT_TYPE_PHYSICAL);
      fabric.strName = L"";
      if (bNamed) {
        fabric.strName.FormatString(dwKind == kKindVirtual ? m_texts.strNpivFabricName : m_texts.strFabricName,
                                    static_cast<unsigned int>(entry.wFabricNumber));
      }
      FormatWWN(entry.wwnFabric1.wwn, fabric.strFabricWWN1);
      FormatWWN(entry.wwnFabric2.wwn, fabric.strFabricWWN2);
      FormatWWN(entry.wwnFabric3.wwn, fabric.strFabricWWN3);
      fabric.dwFabricValue = entry.dwFabricValue;
      fabric.dwFabricFlag = entry.bFabricFlag;
      fabric.dwFabricNumber = entry.wFabricNumber;
    }
    // The size is read before the record is added, so it is that record's index. An index stays
    // valid when records.vecPorts grows, where a pointer might not.
    vecPorts.push_back({&entry, records.vecPorts.size()});
    TOV_FCOE_PORT& port = records.vecPorts.emplace_back();
    FormatWWN(entry.wwn1.wwn, port.strWWN1);
    FormatWWN(entry.wwn2.wwn, port.strWWN2);
    port.dwPortType = entry.bPortType;
    port.strPortType = entry.bPortType == KAVEL_PORT_TYPE_PHYSICAL ? m_texts.strPhysicalPort : m_texts.strVirtualPort;
    port.dwValueA = entry.dwValueA;
    port.dwValueB = entry.dwValueB;
    port.strAdapterName = adapter.host.strAdapterName;
    port.strAdapterInfo = adapter.host.strAdapterInfo;
    FormatWWN(entry.wwnFabric1.wwn, port.strFabricWWN);
    // Copies the name as it stands at this entry; ports met before the fabric is named get an
    // empty one.
    port.strFabricName = fabric.strName;
  }
  // Added last, because the entries above may still change the fabric's identity.
  records.vecFabrics.push_back(std::move(fabric));
}

// Reads the target list once per adapter and goes through it for each port, so target records are
// grouped by port. A remote port listed under two local ports gives two records.
void CFairFloor::AddTargets(const Adapter& adapter, const std::vector<PortSeen>& vecPorts, WalkRecords& records) {
  const HBA_UINT32 dwCount = ReadVendorList<KAVEL_TARGET_LIST>(
      m_buffer, TargetListBytes, &KAVEL_TARGET_LIST::dwNumberOfEntries,
      [&](KAVEL_TARGET_LIST* p) { return m_vendor.pfnTargets(adapter.hAdapter, p); }, m_nFailed);
  const auto* pList = reinterpret_cast<const KAVEL_TARGET_LIST*>(m_buffer.data());
  m_vecTargetEntries.clear();
  std::copy_if(pList->Entries, pList->Entries + dwCount, std::back_inserter(m_vecTargetEntries),
               [](const KAVEL_TARGET_ENTRY& entry) { return !IsZero(entry.wwnTargetPort); });
  // Cleared for each adapter and filled in step with records.vecTargets: element 0 belongs to the
  // record at WalkAdapter's nFirstTarget.
  m_vecTargetPorts.clear();
  for (const PortSeen& seen : vecPorts) {
    const KAVEL_PORT_ENTRY& port = *seen.pEntry;
    for (const KAVEL_TARGET_ENTRY& entry : m_vecTargetEntries) {
      // The local port is matched by wwn2 and type. For a created virtual port dwValue must equal
      // the port's dwValueB as well, so ports of this type that share a WWN keep their targets
      // apart.
      if (std::memcmp(entry.wwnLocalPort.wwn, port.wwn2.wwn, sizeof port.wwn2.wwn) != 0 ||
          entry.bPortType != port.bPortType ||
          (entry.bPortType == KAVEL_PORT_TYPE_VIRTUAL_CREATED && entry.dwValue != port.dwValueB)) {
        continue;
      }
      const TOV_FCOE_PORT& portRecord = records.vecPorts[seen.nRecord];
      m_vecTargetPorts.push_back(entry.wwnTargetPort);
      TOV_FCOE_TARGET& target = records.vecTargets.emplace_back();
      FormatWWN(entry.wwnTargetNode.wwn, target.strNodeWWN);
      FormatWWN(entry.wwnTargetPort.wwn, target.strPortWWN);
      target.dwFcId = entry.dwFcId;
      target.dwScsiBus = entry.wScsiBusNumber;
      target.dwScsiTarget = entry.wScsiTargetNumber;
      target.dwPortType = entry.bPortType;
      target.dwValue = entry.dwValue;
      target.dwLUNCount = entry.wValue;
      target.strAdapterName = adapter.host.strAdapterName;
      target.strAdapterInfo = adapter.host.strAdapterInfo;
      target.strFabricName = portRecord.strFabricName;
      target.strLocalPortWWN = portRecord.strWWN2;
      // Kept as raw bytes too, since AddLUN needs them as an HBA_WWN for the capacity call.
      std::memcpy(target.abLocalPortWWN, entry.wwnLocalPort.wwn, sizeof target.abLocalPortWWN);
      // The target's vendor, product and serial number are those that its LUN 0 reports.
      Inquire(adapter.hAdapter, entry.wwnTargetPort, 0, target.strVendorId, target.strProductId,
              target.strSerialNumber);
    }
  }
}

// Reads the whole mapping once and sorts an index over it, so that each target finds its entries
// by binary search instead of a pass over the full mapping.
void CFairFloor::AddLUNs(const Adapter& adapter, size_t nFirstTarget, WalkRecords& records) {
  const HBA_UINT32 dwCount = ReadVendorList<HBA_FCPTARGETMAPPING>(
      m_buffer, MappingBytes, &HBA_FCPTARGETMAPPING::NumberOfEntries,
      [&](HBA_FCPTARGETMAPPING* p) { return m_vendor.Table().GetFcpTargetMappingHandler(adapter.hAdapter, p); },
      m_nFailed);
  const auto* pMapping = reinterpret_cast<const HBA_FCPTARGETMAPPING*>(m_buffer.data());
  m_vecMapping.clear();
  std::copy_if(pMapping->entry, pMapping->entry + dwCount, std::back_inserter(m_vecMapping),
               [](const HBA_FCPSCSIENTRY& entry) { return !IsZero(entry.FcpId.PortWWN); });
  // The entries of each target port, in mapping order.
  m_vecByTarget.clear();
  for (size_t i = 0; i < m_vecMapping.size(); ++i) {
    m_vecByTarget.emplace_back(TargetKey(m_vecMapping[i].FcpId.FcId, m_vecMapping[i].FcpId.PortWWN), i);
  }
  // Pairs compare by key and then by index, so a target's entries keep their mapping order. Keys
  // A, B, A at 0, 1, 2 sort, if A is the smaller, to (A,0), (A,2), (B,1).
  std::sort(m_vecByTarget.begin(), m_vecByTarget.end());
  const size_t nTargets = records.vecTargets.size();
  for (size_t t = nFirstTarget; t < nTargets; ++t) {
    const TOV_FCOE_TARGET& target = records.vecTargets[t];
    const auto key = TargetKey(target.dwFcId, m_vecTargetPorts[t - nFirstTarget]);
    // Index 0 is the smallest there is, so the search lands on the key's first entry; the loop
    // below ends at the first other key.
    auto it = std::lower_bound(m_vecByTarget.begin(), m_vecByTarget.end(), std::make_pair(key, size_t{0}));
    for (; it != m_vecByTarget.end() && it->first == key; ++it) {
      const HBA_FCPSCSIENTRY& entry = m_vecMapping[it->second];
      // The key holds only the port id and WWN. Entries of the same remote port under another SCSI
      // bus or target number belong to another target record.
      if (entry.ScsiId.ScsiBusNumber == target.dwScsiBus && entry.ScsiId.ScsiTargetNumber == target.dwScsiTarget) {
        AddLUN(adapter, target, entry, records);
      }
    }
  }
}

void CFairFloor::AddLUN(const Adapter& adapter, const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry,
                        WalkRecords& records) {
  TOV_FCOE_LUN& lun = records.vecLUNs.emplace_back();
  HBA_WWN wwnLocalPort{};
  std::memcpy(wwnLocalPort.wwn, target.abLocalPortWWN, sizeof wwnLocalPort.wwn);
  // Goes first because the capacity texts at the end depend on it. When it gives no capacity the
  // record's ullCapacity keeps its initial value, which must be 0 for the test below.
  ReadCapacity(adapter.hAdapter, wwnLocalPort, entry, lun);
  // Only a name that does not convert is replaced; an empty device name stays empty.
  if (!FromUtf8(entry.ScsiId.OSDeviceName, sizeof entry.ScsiId.OSDeviceName, lun.strOSDeviceName)) {
    lun.strOSDeviceName = m_texts.strNotAvailable;
  }
  Inquire(adapter.hAdapter, entry.FcpId.PortWWN, entry.FcpId.FcpLun, lun.strVendorId, lun.strProductId,
          lun.strSerialNumber);
  FormatWWN(entry.FcpId.PortWWN.wwn, lun.strTargetPortWWN);
  FormatWWN(entry.FcpId.NodeWWN.wwn, lun.strTargetNodeWWN);
  lun.dwFcId = entry.FcpId.FcId;
  lun.dwScsiBus = entry.ScsiId.ScsiBusNumber;
  lun.dwScsiTarget = entry.ScsiId.ScsiTargetNumber;
  lun.dwScsiOSLun = entry.ScsiId.ScsiOSLun;
  lun.ullFcpLun = entry.FcpId.FcpLun;
  FormatLUNNumber(entry.FcpId.FcpLun, lun.strLUN);
  lun.strAdapterName = adapter.host.strAdapterName;
  lun.strAdapterInfo = adapter.host.strAdapterInfo;
  lun.strFabricName = target.strFabricName;
  lun.strLocalPortWWN = target.strLocalPortWWN;
  if (lun.ullCapacity == 0) {
    lun.strCapacity = m_texts.strNotAvailable;
    lun.strBlockSize = m_texts.strNotAvailable;
    return;
  }
  // The text is a format that takes the number, and dUnit below must use the same limits.
  // 500107862016 bytes lie between 1 GiB and 1 TiB, so the GiB format gets about 465.76.
  const CTovString& strUnit =
      lun.ullCapacity < kGiB ? m_texts.strMiB : (lun.ullCapacity < kTiB ? m_texts.strGiB : m_texts.strTiB);
  const double dUnit =
      static_cast<double>(lun.ullCapacity < kGiB ? 1ull << 20 : (lun.ullCapacity < kTiB ? kGiB : kTiB));
  lun.strCapacity.FormatString(strUnit, static_cast<double>(lun.ullCapacity) / dUnit);
  lun.strBlockSize.FormatString(m_texts.strBlockSize, lun.ullBlockSize);
}

// Sets ullCapacity and ullBlockSize together or leaves both untouched. READ CAPACITY(10) is sent
// first, and the 16-byte form only when the short answer cannot hold the size.
void CFairFloor::ReadCapacity(HBA_HANDLE hAdapter, const HBA_WWN& wwnLocalPort, const HBA_FCPSCSIENTRY& entry,
                              TOV_FCOE_LUN& lun) {
  unsigned char abRsp[kScsiBufferBytes] = {};
  unsigned char abSense[kScsiBufferBytes] = {};
  HBA_UINT32 dwRsp = sizeof abRsp;
  HBA_UINT32 dwSense = sizeof abSense;
  HBA_UINT8 bScsiStatus = 0;
  if (m_vendor.Table().ScsiReadCapacityV2Handler(hAdapter, wwnLocalPort, entry.FcpId.PortWWN, entry.FcpId.FcpLun, abRsp,
                                                 &dwRsp, &bScsiStatus, abSense, &dwSense) != HBA_STATUS_OK) {
    ++m_nFailed;
    return;
  }
  std::uint64_t ullLastBlock = BigEndian(abRsp, 4);
  std::uint64_t ullBlockSize = BigEndian(abRsp + 4, 4);
  // All ones in the 4-byte field means that the last block's address does not fit. The buffers are
  // cleared so that nothing of the first answer is taken for the second.
  if (ullLastBlock == 0xFFFFFFFFu) {
    std::memset(abRsp, 0, sizeof abRsp);
    std::memset(abSense, 0, sizeof abSense);
    if (m_vendor.pfnReadCapacity16(hAdapter, entry.FcpId.PortWWN, entry.FcpId.FcpLun, abRsp, sizeof abRsp, abSense,
                                   sizeof abSense) != HBA_STATUS_OK) {
      ++m_nFailed;
      return;
    }
    // The longer answer has 8 bytes of address, which moves the block size to byte 8.
    ullLastBlock = BigEndian(abRsp, 8);
    ullBlockSize = BigEndian(abRsp + 8, 4);
  }
  // The address is that of the last block, hence the + 1: 976773167 with 512-byte blocks gives
  // 976773168 * 512 = 500107862016. Doubles keep an oversized product from wrapping round to a
  // small one; very large capacities may be rounded.
  const double dCapacity = (static_cast<double>(ullLastBlock) + 1.0) * static_cast<double>(ullBlockSize);
  if (dCapacity >= kCapacityLimit || dCapacity == 0 || ullBlockSize == 0) return;
  lun.ullCapacity = static_cast<ULONGLONG>(dCapacity);
  lun.ullBlockSize = ullBlockSize;
}

// Sends two inquiries, the standard data and the serial number page, the second whatever the first
// returned. Each of the three strings ends up with a value or the not-available text.
void CFairFloor::Inquire(HBA_HANDLE hAdapter, const HBA_WWN& wwnTarget, HBA_UINT64 ullFcpLun, CTovString& strVendorId,
                         CTovString& strProductId, CTovString& strSerialNumber) {
  unsigned char abRsp[kScsiBufferBytes] = {};
  unsigned char abSense[kScsiBufferBytes] = {};
  const HBA_ENTRYPOINTSV2& table = m_vendor.Table();
  const bool bRead = table.ScsiInquiryHandler(hAdapter, wwnTarget, ullFcpLun, 0, 0, abRsp, sizeof abRsp, abSense,
                                              sizeof abSense) == HBA_STATUS_OK;
  m_nFailed += !bRead;
  // The qualifier is the top three bits of byte 0: 0x7F >> 5 = 3 means no unit, and then none of
  // the data is used, the serial number included.
  const bool bNoUnit = bRead && (abRsp[0] >> 5) == kQualifierNoUnit;
  // Only what the target says it returned counts.
  const size_t nReturned = bRead && !bNoUnit ? std::min<size_t>(5u + abRsp[4], sizeof abRsp) : 0;
  // Vendor and product end at bytes 16 and 32. A length byte of 11 gives 5 + 11 = 16, enough for
  // the vendor alone; 31 gives 36, enough for both.
  if (nReturned >= 16) {
    AsciiField(abRsp + 8, 8, strVendorId);
  } else {
    strVendorId = m_texts.strNotAvailable;
  }
  if (nReturned >= 32) {
    AsciiField(abRsp + 16, 16, strProductId);
  } else {
    strProductId = m_texts.strNotAvailable;
  }
  // The page is checked by its own bytes below, so the standard data must not be left in the
  // buffer.
  std::memset(abRsp, 0, sizeof abRsp);
  const bool bPage = table.ScsiInquiryHandler(hAdapter, wwnTarget, ullFcpLun, 1, kUnitSerialNumberPage, abRsp,
                                              sizeof abRsp, abSense, sizeof abSense) == HBA_STATUS_OK;
  m_nFailed += !bPage;
  const size_t nLength = std::min<size_t>(abRsp[3], sizeof abRsp - 4);
  // Byte 1 has to repeat the page asked for, which rejects an answer that is not this page.
  // FromUtf8 fills the string only after the other tests pass, and a text that starts with a NUL
  // comes out empty and is replaced as well.
  if (!bPage || bNoUnit || abRsp[1] != kUnitSerialNumberPage || nLength == 0 ||
      !FromUtf8(reinterpret_cast<const char*>(abRsp + 4), nLength, strSerialNumber) || strSerialNumber.IsEmpty()) {
    strSerialNumber = m_texts.strNotAvailable;
  }
}

}  // namespace fcoebench
