// The vendor extensions (KAVEL_*) of the Linux vendor library.
#include <cstring>
#include <cwchar>
#include <string>

#include "linux/kavelhapi/FcValues.h"
#include "linux/kavelhapi/LibraryCalls.h"
#include "linux/kavelhapi/VportControl.h"

namespace kavel::linuxlib {
namespace {

// The device path's text as UTF-8; only its ASCII part can name an adapter.
std::string Narrow(const wchar_t* psz) {
  // Writes one char per wide character, so positions in the result match the input. The pointer
  // must not be null; the exported caller checks it.
  std::string str;
  for (; *psz; ++psz) str += static_cast<unsigned int>(*psz) < 0x80 ? static_cast<char>(*psz) : '?';
  return str;
}

// "\DEVICE\<x>" (any letter case) -> <x>; empty for any other form.
std::string DeviceOfPath(const wchar_t* pszPath) {
  // The prefix is kept in lower case because only the input is folded below. "\DEVICE\eth2" gives
  // "eth2"; the bare prefix is refused by the size check, which also keeps str[i] in range.
  static const std::string kPrefix = "\\device\\";
  const std::string str = Narrow(pszPath);
  if (str.size() <= kPrefix.size()) return "";
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(str[i])) != kPrefix[i]) return "";
  }
  return str.substr(kPrefix.size());
}

// Clears the entry first, so a field not set here reads as zero and nothing of the caller's old
// buffer remains.
void FillPortEntry(const FcAdapter& adapter, const FcPort& p, KAVEL_PORT_ENTRY& e) {
  e = KAVEL_PORT_ENTRY{};
  e.wwn1 = p.wwnNode;
  e.wwn2 = p.wwnPort;
  e.bPortType = p.bType;
  e.dwValueA = p.dwFcId;
  e.dwValueB = p.dwIndex;
  e.wwnFabric1 = p.wwnFabric;
  // The kernel does not show the F_Port name the port logged in to.
  e.wwnFabric3 = adapter.wwnFcf;
  e.dwFabricValue = p.bLoggedIn ? 1 : 0;
  e.wFabricNumber = 1;
}

// Needs t.nPort to be a valid index into adapter.ports, since the local port's fields are taken
// from there.
void FillTargetEntry(const FcAdapter& adapter, const FcTarget& t, KAVEL_TARGET_ENTRY& e) {
  const FcPort& port = adapter.ports[t.nPort];
  e = KAVEL_TARGET_ENTRY{};
  e.dwFcId = t.dwFcId;
  e.wScsiBusNumber = static_cast<HBA_UINT16>(NumberAfter(port.strHost, 't').value_or(0));
  e.wScsiTargetNumber = t.wTarget;
  e.wwnTargetNode = t.wwnNode;
  e.wwnTargetPort = t.wwnPort;
  e.wwnLocalPort = port.wwnPort;
  e.bPortType = port.bType;
  e.dwValue = port.dwIndex;
  // The LUN count saturates instead of wrapping: 70000 LUNs are reported as 65535, where a plain
  // cast would give 4464.
  e.wValue = static_cast<HBA_UINT16>(std::min<size_t>(t.luns.size(), 0xFFFF));
}

// Builds the path in the form DeviceOfPath accepts, with the physical device name standing in when
// the interface has no GUID. The text is cut one short of the field; the clearing above the loop
// supplies its terminator.
void FillProperties(const FcAdapter& adapter, KAVEL_FC_NIC_PROPERTIES& properties) {
  properties = KAVEL_FC_NIC_PROPERTIES{};
  const std::string strGuid = CLinuxLibrary::Instance().Machine().InterfaceGuid(adapter);
  const std::string strText = "\\DEVICE\\" + (strGuid.empty() ? adapter.strPhysicalDevice : strGuid);
  const size_t n = std::min(strText.size(), KAVEL_PROPERTIES_TEXT_CHARS - 1);
  for (size_t i = 0; i < n; ++i) properties.szDeviceText[i] = static_cast<wchar_t>(strText[i]);
  // The kernel counts neither dropped FCoE frames nor FIP keep-alives sent.
  properties.ullFcoeRxDropped = ~0ull;
  properties.ullFipKeepAliveTx = ~0ull;
}

}  // namespace
}  // namespace kavel::linuxlib

using namespace kavel::linuxlib;

// Nothing to set up: the first call of CLinuxLibrary::Instance() creates the state.
KAVEL_LINUX_EXPORT HBA_STATUS KAVEL_InitializeLibrary(void) { return HBA_STATUS_OK; }

// Outputs are written only on success. pszAdapterName must have room for KAVEL_ADAPTER_NAME_BYTES,
// as a longer name is cut to one byte less and then terminated.
KAVEL_LINUX_EXPORT HBA_STATUS KAVEL_GetFCoEControllerInfo(const wchar_t* pszDevicePath, HBA_UINT32* pdwControllerId,
                                                          char* pszAdapterName) {
  return Guarded(HBA_STATUS(HBA_STATUS_ERROR), [&]() -> HBA_STATUS {
    if (!pszDevicePath || !pdwControllerId || !pszAdapterName) return HBA_STATUS_ERROR_ARG;
    const std::string strDevice = DeviceOfPath(pszDevicePath);
    const auto adapter =
        strDevice.empty() ? std::nullopt : CLinuxLibrary::Instance().Machine().AdapterForDevice(strDevice);
    // A path of the wrong form and a device without an adapter end here alike.
    if (!adapter) return HBA_STATUS_ERROR_UNAVAILABLE;
    *pdwControllerId = adapter->dwControllerId;
    const size_t n = std::min<size_t>(adapter->strName.size(), KAVEL_ADAPTER_NAME_BYTES - 1);
    std::memcpy(pszAdapterName, adapter->strName.data(), n);
    pszAdapterName[n] = '\0';
    return HBA_STATUS_OK;
  });
}

// Each successful call gives a new handle, even for an adapter already open. Every handle has to
// be closed on its own, because the library keeps its state at unload while one is open. A null or
// unknown name and an exception all give HBA_HANDLE_INVALID.
KAVEL_LINUX_EXPORT HBA_HANDLE KAVEL_GetFCoEControllerHandle(const char* pszAdapterName) {
  return Guarded(HBA_HANDLE(HBA_HANDLE_INVALID), [&] {
    return pszAdapterName ? CLinuxLibrary::Instance().Open(pszAdapterName) : HBA_HANDLE(HBA_HANDLE_INVALID);
  });
}

// WithAdapter checks the handle before the pointer, so a bad handle together with a null pointer
// reports the handle. Once the lambda runs, pProperties is not null.
KAVEL_LINUX_EXPORT HBA_STATUS KAVEL_GetFCAndNICProperties(HBA_HANDLE hAdapter, KAVEL_FC_NIC_PROPERTIES* pProperties) {
  return WithAdapter(hAdapter, pProperties, [&](const FcAdapter& adapter) {
    FillProperties(adapter, *pProperties);
    return HBA_STATUS(HBA_STATUS_OK);
  });
}

KAVEL_LINUX_EXPORT HBA_STATUS KAVEL_GetTargetList(HBA_HANDLE hAdapter, KAVEL_TARGET_LIST* pTargetList) {
  return WithTargets(hAdapter, pTargetList, [&](const FcAdapter& adapter) {
    KAVEL_TARGET_ENTRY* pEntries = pTargetList->Entries;
    return FillList(pTargetList->dwNumberOfEntries, adapter.targets.size(),
                    [&](size_t i) { FillTargetEntry(adapter, adapter.targets[i], pEntries[i]); });
  });
}

// The VLANs are read once into a local list, so the count returned and the entries copied agree
// with each other.
KAVEL_LINUX_EXPORT HBA_STATUS KAVEL_GetVlanIdList(HBA_HANDLE hAdapter, KAVEL_VLAN_LIST* pVLANList) {
  return WithAdapter(hAdapter, pVLANList, [&](const FcAdapter& adapter) {
    const auto vlans = CLinuxLibrary::Instance().Machine().Vlans(adapter);
    KAVEL_VLAN_ENTRY* pEntries = pVLANList->Entries;
    return FillList(pVLANList->dwNumberOfEntries, vlans.size(), [&](size_t i) { pEntries[i] = vlans[i]; });
  });
}

// Uses the ports that came with the adapter from AdapterOf, so no further read is needed, unlike
// for targets.
KAVEL_LINUX_EXPORT HBA_STATUS KAVEL_GetFCPortList(HBA_HANDLE hAdapter, KAVEL_PORT_LIST* pPortList) {
  return WithAdapter(hAdapter, pPortList, [&](const FcAdapter& adapter) {
    KAVEL_PORT_ENTRY* pEntries = pPortList->Entries;
    return FillList(pPortList->dwNumberOfEntries, adapter.ports.size(),
                    [&](size_t i) { FillPortEntry(adapter, adapter.ports[i], pEntries[i]); });
  });
}

// &dwBus only satisfies WithAdapter's null check, as this call has no pointer argument of its own.
KAVEL_LINUX_EXPORT HBA_STATUS KAVEL_RescanScsiBus(HBA_HANDLE hAdapter, HBA_UINT32 dwBus) {
  return WithAdapter(hAdapter, &dwBus, [&](const FcAdapter& adapter) {
    return CVportControl(CLinuxLibrary::Instance().Machine()).Rescan(adapter, dwBus);
  });
}

// Checks the buffers before the handle, the reverse of WithAdapter. The null local port lets the
// target be reached through whichever port sees it.
KAVEL_LINUX_EXPORT HBA_STATUS KAVEL_SendReadCapacity16(HBA_HANDLE hAdapter, HBA_WWN wwnTargetPort, HBA_UINT64 ullFcpLun,
                                                       void* pRspBuf, HBA_UINT32 dwRspBufSize, void* pSenseBuf,
                                                       HBA_UINT32 dwSenseBufSize) {
  return Guarded(HBA_STATUS(HBA_STATUS_ERROR), [&]() -> HBA_STATUS {
    if (!pRspBuf || !pSenseBuf) return HBA_STATUS_ERROR_ARG;
    const ScsiResult r =
        RunOnLun(hAdapter, nullptr, wwnTargetPort, ullFcpLun, [&](CScsiUnit& unit, const FcTarget&, const FcLun& lun) {
          // Asks for at least the full 32-byte reply even when the caller's buffer is smaller;
          // ReplyFixed then copies only what fits. A 12-byte buffer gets the first 12 of 32 bytes.
          return unit.ReadCapacity16(lun, std::max<HBA_UINT32>(dwRspBufSize, 32));
        });
    return ReplyFixed(r, pRspBuf, dwRspBufSize, pSenseBuf, dwSenseBufSize);
  });
}

KAVEL_LINUX_EXPORT HBA_STATUS KAVEL_GeneratePortWWN(HBA_HANDLE hAdapter, HBA_WWN* pWwpn) {
  return WithAdapter(hAdapter, pWwpn, [&](const FcAdapter& adapter) {
    return CVportControl(CLinuxLibrary::Instance().Machine()).GenerateWwpn(adapter, *pWwpn);
  });
}

// The record is passed by reference, so whatever Create changes in it is changed in the caller's
// own structure.
KAVEL_LINUX_EXPORT HBA_STATUS KAVEL_CreateVPort(HBA_HANDLE hAdapter, KAVEL_VPORT_RECORD* pRecord) {
  return WithAdapter(hAdapter, pRecord, [&](const FcAdapter& adapter) {
    return CVportControl(CLinuxLibrary::Instance().Machine()).Create(adapter, *pRecord);
  });
}

// AdapterOf looks the adapter up again for this call; if it has gone, HBA_STATUS_ERROR_UNAVAILABLE
// is returned and Remove does not run.
KAVEL_LINUX_EXPORT HBA_STATUS KAVEL_RemoveVPort(HBA_HANDLE hAdapter, KAVEL_VPORT_RECORD* pRecord) {
  return WithAdapter(hAdapter, pRecord, [&](const FcAdapter& adapter) {
    return CVportControl(CLinuxLibrary::Instance().Machine()).Remove(adapter, *pRecord);
  });
}
