// The vendor extensions (KAVEL_*) of the simulated library and the test hooks
// of KavelSim.h.
#include <cctype>
#include <cstring>

#include "testbed/kavelhapi/KavelSim.h"
#include "testbed/kavelhapi/SimCalls.h"

namespace kavelsim {
namespace {

// Each wchar_t is taken as one whole code point, which fits the 32-bit wchar_t of Linux. The text
// must be non-null and end with a zero, the only thing that stops the loop.
std::string ToUtf8(const wchar_t* psz) {
  std::string str;
  for (; *psz; ++psz) {
    const uint32_t c = static_cast<uint32_t>(*psz);
    if (c < 0x80) {
      str += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes for values up to 0x7FF: 0xE9 gives C3 from its upper bits (0xE9 >> 6 is 3) and
      // A9 from its lower six.
      str += static_cast<char>(0xC0 | (c >> 6));
      str += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes up to 0xFFFF: 0x20AC splits into 2, 2 and 0x2C and becomes E2 82 AC.
      str += static_cast<char>(0xE0 | (c >> 12));
      str += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      str += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      str += static_cast<char>(0xF0 | (c >> 18));
      str += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      str += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      str += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return str;
}

// Passing both ends to std::equal makes texts of different length unequal instead of reading past
// the shorter one. The casts are needed because tolower is undefined for negative char values.
bool EqualNoCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// "\DEVICE\<x>" names the adapter whose Ethernet name, interface GUID or
// library name is <x> (any letter case).
std::optional<size_t> AdapterByDevicePath(const SimTopology& topo, const wchar_t* pszPath) {
  static const std::string kPrefix = "\\DEVICE\\";
  std::string str = ToUtf8(pszPath);
  // The prefix is compared without regard to case too, so "\device\eth2" leaves "eth2" for the
  // search below.
  if (str.size() < kPrefix.size() || !EqualNoCase(str.substr(0, kPrefix.size()), kPrefix)) {
    return std::nullopt;
  }
  str.erase(0, kPrefix.size());
  for (size_t i = 0; i < topo.adapters.size(); ++i) {
    const SimAdapter& a = topo.adapters[i];
    // The first adapter that matches by any of the three names wins. The GUID is compared only if
    // there is one; otherwise a path that ends right after the prefix would match an adapter
    // without a GUID.
    if (EqualNoCase(str, a.strName) || EqualNoCase(str, a.strHbaName) ||
        (!a.strGuid.empty() && EqualNoCase(str, a.strGuid))) {
      return i;
    }
  }
  return std::nullopt;
}

// The entry is cleared first, so members not set here are zero instead of keeping what the
// caller's buffer held. wwn1 takes the node name and wwn2 the port name; swapping them would
// compile unnoticed.
void FillPortEntry(const SimPort& p, KAVEL_PORT_ENTRY& e) {
  e = KAVEL_PORT_ENTRY{};
  e.wwn1 = p.wwnNode;
  e.wwn2 = p.wwnPort;
  e.bPortType = p.bType;
  e.dwValueA = p.dwFcId;
  e.dwValueB = p.dwIndex;
  e.wwnFabric1 = p.fabric.wwnName;
  e.wwnFabric2 = p.fabric.wwnSwitchPort;
  e.wwnFabric3 = p.fabric.wwnFcf;
  e.dwFabricValue = p.fabric.dwValue;
  e.wFabricNumber = p.fabric.wNumber;
  e.bFabricFlag = p.fabric.bFlag;
}

// Describes a target as seen through one local port: port type and dwValue come from that port,
// not from the target, which is why the view is needed.
void FillTargetEntry(const SimView& view, const SimTarget& t, KAVEL_TARGET_ENTRY& e) {
  e = KAVEL_TARGET_ENTRY{};
  e.dwFcId = t.dwFcId;
  e.wScsiBusNumber = t.wBus;
  e.wScsiTargetNumber = t.wTargetNumber;
  e.wwnTargetNode = t.wwnNode;
  e.wwnTargetPort = t.wwnPort;
  e.wwnLocalPort = t.wwnLocalPort;
  const SimPort* pPort = view.FindPort(t.wwnLocalPort);  // present: the view holds only such targets
  e.bPortType = pPort ? pPort->bType : 0;
  e.dwValue = pPort ? pPort->dwIndex : 0;
  // The LUN count is capped because the field has 16 bits: 70000 LUNs are reported as 65535, where
  // a bare cast would give 4464.
  e.wValue = static_cast<HBA_UINT16>(std::min<size_t>(t.luns.size(), 0xFFFF));
}

// Runs a handle call that needs the adapter and the current view.
template <typename F>
HBA_STATUS WithView(const char* pszFunction, HBA_HANDLE hAdapter, const void* pArg, F&& fn) {
  // The HBA_STATUS(...) wrappers give all returns of the lambda one type; without them its return
  // type could not be deduced from the mix of constants and *early.
  return Guarded(pszFunction, HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle(pszFunction, hAdapter);
    // Comes before the pointer test, so an early status wins over HBA_STATUS_ERROR_ARG. The
    // callbacks use call.pAdapter without a test of their own and rely on this line having
    // returned if there is none.
    if (auto early = call.EarlyStatus()) return *early;
    if (!pArg) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    return HBA_STATUS(fn(call, CurrentView(call)));
  });
}

template <typename F>
HBA_STATUS ChangeVports(const char* pszFunction, HBA_HANDLE hAdapter, const void* pArg, F&& fn) {
  return Guarded(pszFunction, HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle(pszFunction, hAdapter);
    if (auto early = call.EarlyStatus()) return *early;
    if (!pArg) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    const HBA_STATUS status =
        CSimLibrary::Instance().Store().Update([&](VportState& state) { return fn(call, state); });
    CSimLibrary::Instance().StateWritten();
    return status;
  });
}

}  // namespace
}  // namespace kavelsim

using namespace kavelsim;

// Concerns no adapter, hence std::nullopt and the false passed to EarlyStatus. Without an early
// status the result is HBA_STATUS_OK; nothing else is set up here.
KAVELSIM_EXPORT HBA_STATUS KAVEL_InitializeLibrary(void) {
  return Guarded("KAVEL_InitializeLibrary", HBA_STATUS(HBA_STATUS_ERROR), [] {
    const SimCall call = CSimLibrary::Instance().BeginForAdapter("KAVEL_InitializeLibrary", std::nullopt);
    return call.EarlyStatus(false).value_or(HBA_STATUS_OK);
  });
}

KAVELSIM_EXPORT HBA_STATUS KAVEL_GetFCoEControllerInfo(const wchar_t* pszDevicePath, HBA_UINT32* pdwControllerId,
                                                       char* pszAdapterName) {
  return Guarded("KAVEL_GetFCoEControllerInfo", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    auto spTopology = CSimLibrary::Instance().Topology();
    std::optional<size_t> nAdapter;
    // The adapter is looked up before the call is begun, because BeginForAdapter wants to know it.
    // A null path just leaves it empty; the argument test further down turns that into an error.
    if (spTopology && pszDevicePath) nAdapter = AdapterByDevicePath(*spTopology, pszDevicePath);
    const SimCall call = CSimLibrary::Instance().BeginForAdapter("KAVEL_GetFCoEControllerInfo", nAdapter);
    if (auto early = call.EarlyStatus(false)) return *early;
    if (!pszDevicePath || !pdwControllerId || !pszAdapterName) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    // Reached with valid pointers but a path that names no adapter, which EarlyStatus(false) has
    // let through.
    if (!call.pAdapter) return HBA_STATUS(HBA_STATUS_ERROR_UNAVAILABLE);
    *pdwControllerId = call.pAdapter->dwControllerId;
    // A name that fills the whole buffer is handed over without terminator.
    const std::string& str = call.pAdapter->strHbaName;
    // Longer names are cut to the buffer size.
    const size_t n = std::min<size_t>(str.size(), KAVEL_ADAPTER_NAME_BYTES);
    std::memcpy(pszAdapterName, str.data(), n);
    // Without the test a name of exactly that size would put the terminator one byte behind the
    // buffer.
    if (n < KAVEL_ADAPTER_NAME_BYTES) pszAdapterName[n] = '\0';
    return HBA_STATUS(HBA_STATUS_OK);
  });
}

// Returns a handle rather than a status, so each failure looks the same to the caller:
// HBA_HANDLE_INVALID.
KAVELSIM_EXPORT HBA_HANDLE KAVEL_GetFCoEControllerHandle(const char* pszAdapterName) {
  return Guarded("KAVEL_GetFCoEControllerHandle", HBA_HANDLE(HBA_HANDLE_INVALID), [&] {
    auto spTopology = CSimLibrary::Instance().Topology();
    std::optional<size_t> nAdapter;
    if (spTopology && pszAdapterName) nAdapter = FindAdapterByName(*spTopology, pszAdapterName);
    const SimCall call = CSimLibrary::Instance().BeginForAdapter("KAVEL_GetFCoEControllerHandle", nAdapter);
    if (call.EarlyStatus()) return HBA_HANDLE(HBA_HANDLE_INVALID);
    // *nAdapter is read without a test. It depends on EarlyStatus() having reported a null or
    // unknown name, so that check must stay in front.
    return CSimLibrary::Instance().OpenHandle(*nAdapter);
  });
}

KAVELSIM_EXPORT HBA_STATUS KAVEL_GetFCAndNICProperties(HBA_HANDLE hAdapter, KAVEL_FC_NIC_PROPERTIES* pProperties) {
  return WithView("KAVEL_GetFCAndNICProperties", hAdapter, pProperties, [&](const SimCall& call, const SimView&) {
    const SimAdapter& a = *call.pAdapter;
    *pProperties = KAVEL_FC_NIC_PROPERTIES{};
    // The same form AdapterByDevicePath takes apart, so the text can be passed back as a device
    // path when the adapter has a GUID. The GUID is widened character by character, which suits
    // plain ASCII.
    const std::wstring strText = L"\\DEVICE\\" + std::wstring(a.strGuid.begin(), a.strGuid.end());
    // One character is kept free: the struct was zeroed above, so the terminator is already in
    // place after the copied text, even when it is cut.
    const size_t n = std::min(strText.size(), KAVEL_PROPERTIES_TEXT_CHARS - 1);
    std::wmemcpy(pProperties->szDeviceText, strText.data(), n);
    pProperties->dwBootFlags = a.dwBootFlags;
    pProperties->ullFcoeRxDropped = a.ullFcoeRxDropped;
    pProperties->ullFipKeepAliveTx = a.ullFipKeepAliveTx;
    return HBA_STATUS_OK;
  });
}

KAVELSIM_EXPORT HBA_STATUS KAVEL_GetTargetList(HBA_HANDLE hAdapter, KAVEL_TARGET_LIST* pTargetList) {
  return WithView("KAVEL_GetTargetList", hAdapter, pTargetList, [&](const SimCall& call, const SimView& view) {
    // FillList gets the caller's count field, the number of targets there are and a callback that
    // writes the entry at one index. It is also given the active fault, since a fault need not
    // have ended the call at EarlyStatus. The two list calls below work the same way.
    KAVEL_TARGET_ENTRY* pEntries = pTargetList->Entries;
    return FillList(call.ActiveFault(), pTargetList->dwNumberOfEntries, view.targets.size(),
                    [&](size_t i) { FillTargetEntry(view, *view.targets[i], pEntries[i]); });
  });
}

KAVELSIM_EXPORT HBA_STATUS KAVEL_GetVlanIdList(HBA_HANDLE hAdapter, KAVEL_VLAN_LIST* pVLANList) {
  return WithView("KAVEL_GetVlanIdList", hAdapter, pVLANList, [&](const SimCall& call, const SimView&) {
    KAVEL_VLAN_ENTRY* pEntries = pVLANList->Entries;
    // VLANs are taken from the adapter itself, not from the view, and are already stored in the
    // form the caller gets, so each is a plain copy.
    const auto& vlans = call.pAdapter->vlans;
    return FillList(call.ActiveFault(), pVLANList->dwNumberOfEntries, vlans.size(),
                    [&](size_t i) { pEntries[i] = vlans[i]; });
  });
}

KAVELSIM_EXPORT HBA_STATUS KAVEL_GetFCPortList(HBA_HANDLE hAdapter, KAVEL_PORT_LIST* pPortList) {
  return WithView("KAVEL_GetFCPortList", hAdapter, pPortList, [&](const SimCall& call, const SimView& view) {
    KAVEL_PORT_ENTRY* pEntries = pPortList->Entries;
    // Ports come from the current view and keep its order, so index i of the reply is
    // view.ports[i].
    return FillList(call.ActiveFault(), pPortList->dwNumberOfEntries, view.ports.size(),
                    [&](size_t i) { FillPortEntry(view.ports[i], pEntries[i]); });
  });
}

KAVELSIM_EXPORT HBA_STATUS KAVEL_RescanScsiBus(HBA_HANDLE hAdapter, HBA_UINT32 dwBus) {
  return Guarded("KAVEL_RescanScsiBus", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("KAVEL_RescanScsiBus", hAdapter);
    if (auto early = call.EarlyStatus()) return *early;
    // Only bus 0 and the value for all buses are accepted. No scan is carried out: the call checks
    // its arguments and answers.
    return HBA_STATUS(dwBus == KAVEL_RESCAN_ALL_BUSES || dwBus == 0 ? HBA_STATUS_OK : HBA_STATUS_ERROR_ARG);
  });
}

KAVELSIM_EXPORT HBA_STATUS KAVEL_SendReadCapacity16(HBA_HANDLE hAdapter, HBA_WWN wwnTargetPort, HBA_UINT64 ullFcpLun,
                                                    void* pRspBuf, HBA_UINT32 dwRspBufSize, void* pSenseBuf,
                                                    HBA_UINT32 dwSenseBufSize) {
  return Guarded("KAVEL_SendReadCapacity16", HBA_STATUS(HBA_STATUS_ERROR), [&] {
    const SimCall call = CSimLibrary::Instance().BeginForHandle("KAVEL_SendReadCapacity16", hAdapter);
    // Unlike in the calls above, EarlyStatus is not asked here: missing buffers are refused first,
    // and the call is then handed to RunScsi, whose result ReplyFixed turns into the status and
    // the two buffers.
    if (!pRspBuf || !pSenseBuf) return HBA_STATUS(HBA_STATUS_ERROR_ARG);
    const ScsiResult r = RunScsi(call, nullptr, wwnTargetPort, ullFcpLun, ScsiOp::ReadCapacity16);
    return ReplyFixed(r, pRspBuf, dwRspBufSize, pSenseBuf, dwSenseBufSize);
  });
}

// Works out a name from a copy of the current state and writes nothing back to the store, so the
// name is not reserved until a virtual port is created with it.
KAVELSIM_EXPORT HBA_STATUS KAVEL_GeneratePortWWN(HBA_HANDLE hAdapter, HBA_WWN* pWwpn) {
  return WithView("KAVEL_GeneratePortWWN", hAdapter, pWwpn, [&](const SimCall& call, const SimView&) {
    const VportState state = CSimLibrary::Instance().Store().Read();
    return GenerateWwpn(*call.spTopology, *call.pAdapter, state, *pWwpn) ? HBA_STATUS_OK : HBA_STATUS_ERROR;
  });
}

// Creation is given the whole topology besides the adapter and the state, whereas removal below
// does with the adapter and the state.
KAVELSIM_EXPORT HBA_STATUS KAVEL_CreateVPort(HBA_HANDLE hAdapter, KAVEL_VPORT_RECORD* pRecord) {
  return ChangeVports("KAVEL_CreateVPort", hAdapter, pRecord, [&](const SimCall& call, VportState& state) {
    return CreateVport(*call.spTopology, *call.pAdapter, state, *pRecord);
  });
}

KAVELSIM_EXPORT HBA_STATUS KAVEL_RemoveVPort(HBA_HANDLE hAdapter, KAVEL_VPORT_RECORD* pRecord) {
  return ChangeVports("KAVEL_RemoveVPort", hAdapter, pRecord, [&](const SimCall& call, VportState& state) {
    return RemoveVport(*call.pAdapter, state, *pRecord);
  });
}

// A null name is answered with 0 instead of being looked up.
KAVELSIM_EXPORT unsigned long long KavelSim_GetCallCount(const char* pszFunction) {
  return Guarded("KavelSim_GetCallCount", 0ULL,
                 [&] { return pszFunction ? CSimLibrary::Instance().CallCount(pszFunction) : 0ULL; });
}

KAVELSIM_EXPORT void KavelSim_ResetCounters(void) { CSimLibrary::Instance().ResetCounters(); }

// Turns the library's status into the plain 0 or 1 of the test hooks; Guarded is given 1, the
// failure value, to go with it.
KAVELSIM_EXPORT unsigned int KavelSim_Reload(void) {
  return Guarded("KavelSim_Reload", 1U, [] { return CSimLibrary::Instance().Reload() == HBA_STATUS_OK ? 0U : 1U; });
}

// Open handles survive this call, and adapters are passed around in this file as positions in the
// list. That is why the new topology has to keep their order.
KAVELSIM_EXPORT unsigned int KavelSim_ChangeTopology(void) {
  return Guarded("KavelSim_ChangeTopology", 1U,
                 [] { return CSimLibrary::Instance().ChangeTopology() == HBA_STATUS_OK ? 0U : 1U; });
}

KAVELSIM_EXPORT unsigned int KavelSim_GetOpenHandleCount(void) {
  return static_cast<unsigned int>(CSimLibrary::Instance().OpenHandleCount());
}

// Closes the handles on the library's side only; callers still hold the old values and have to
// open the adapter again.
KAVELSIM_EXPORT void KavelSim_InvalidateHandles(void) { CSimLibrary::Instance().CloseAllHandles(); }
