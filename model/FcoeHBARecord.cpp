// CTovFcoeHBA: the adapter's record and its PCI location.
#include <cstring>
#include <cwchar>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovRegKey.h"
#include "FcoeAgent/TovTraceScope.h"
#include "hbaapi/HBAAPIInt.h"
#include "host/DCX_ServiceInterface.h"
#include "model/FcoeHBA.h"
#include "platform/NetDevices.h"

namespace {

// Fills the adapter's record from two attribute queries of the vendor library, the PCI address of
// the matching network device and, for an online port, the DCB service. GetHBA copies the cached
// value; on a refresh, RefreshRecord runs FillRecord through WithHandle, so that a handle the
// library has forgotten is replaced and the fill repeated. FillRecord holds m_cs and calls
// GetPCISlotInfo, which finds the device by its interface GUID and packs bus, device and function
// into dwLocation. An absent library or a failed attribute query fails the record; a missing
// location or DCB answer does not.
constexpr unsigned int kTextDescription = 1144;
constexpr unsigned int kTextPciLocation = 1124;
constexpr unsigned int kTextLinkDown = 1167;
constexpr unsigned int kTextDcbNoAnswer = 1169;
constexpr unsigned int kTextDcbDisabled = 1173;
constexpr unsigned int kTextUnknownSpeed = 2020;
constexpr int kUtf8CodePage = 65001;

// Every network device has a key of its own below this one, named after the
// device, that holds the interface GUID the vendor library reports for it.
constexpr const wchar_t* kNetClassKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";
constexpr const wchar_t* kInstanceIdValue = L"NetCfgInstanceId";

// StoreLocation replaces these two fields separately: the bus in bits 16-23, then device and
// function together in bits 8-15. Bits outside both masks keep the caller's values.
constexpr DWORD kBusMask = 0x00FF0000u;
constexpr DWORD kSlotMask = 0x0000FF00u;

CTovString Text(unsigned int uId) {
  CTovString str;
  str.LoadCommonResString(uId);
  return str;
}

// UTF-8 bytes, of which at most nMax are read, as wide text.
CTovString FromUtf8(const char* psz, size_t nMax) {
  // A text that fills its whole array has no terminating zero, so the search for the end must stop
  // at nMax.
  const int nLength = static_cast<int>(strnlen(psz, nMax));
  // UTF-8 never decodes to more wide characters than it has bytes, so one per byte plus a
  // terminator is enough. An empty or failed conversion ends as an empty string.
  std::wstring str(static_cast<size_t>(nLength) + 1, L'\0');
  const int nChars = CTovString::TovMultiByteToWideChar(kUtf8CodePage, 0, psz, nLength, str.data(), nLength + 1);
  str.resize(nChars > 0 ? static_cast<size_t>(nChars) : 0);
  return CTovString(str.c_str());
}

// The interface GUID in braces: the properties text from its first '{' on.
// Empty when the text holds none, so that it matches no device.
CTovString GuidOf(const KAVEL_FC_NIC_PROPERTIES& properties) {
  // wcsnlen keeps the read inside the array when the text is not terminated. "Port {12AB}" yields
  // "{12AB}"; text behind the closing brace would stay in and take part in the comparison.
  const std::wstring strText(properties.szDeviceText, wcsnlen(properties.szDeviceText, KAVEL_PROPERTIES_TEXT_CHARS));
  const size_t nBrace = strText.find(L'{');
  return CTovString(nBrace == std::wstring::npos ? L"" : strText.substr(nBrace).c_str());
}

// The second source is asked not just when the key is absent but also when its value is missing or
// differs, so either source alone can make the match.
bool DeviceHasGuid(const std::string& strDevice, const CTovString& strGuid) {
  const CTovString strKey = (std::wstring(kNetClassKey) + FromUtf8(strDevice.c_str(), strDevice.size()).Str()).c_str();
  CTovRegKey key;
  CTovString strValue;
  if (key.Open(HKEY_LOCAL_MACHINE, strKey, false) && key.GetValue(kInstanceIdValue, strValue) && strValue == strGuid) {
    return true;
  }
  // Without a key the device still has the GUID formed from its permanent
  // hardware address, which is how the Linux vendor library names it.
  std::string strOwnGuid;
  return tov::platform::GetNetDevices().GetInterfaceGuid(strDevice, strOwnGuid) &&
         FromUtf8(strOwnGuid.c_str(), strOwnGuid.size()) == strGuid;
}

}  // namespace

// The speed must equal one listed value exactly; zero or a value with several speed bits set gets
// the unknown text.
unsigned int CTovFcoeHBA::SpeedTextId(HBA_PORTSPEED dwPortSpeed) {
  switch (dwPortSpeed) {
    case HBA_PORTSPEED_1GBIT:
      return 1117;
    case HBA_PORTSPEED_2GBIT:
      return 1113;
    case HBA_PORTSPEED_10GBIT:
      return 1123;
    case 8:  // 4 Gbit/s; this header has no name for it
      return 1122;
    default:
      return kTextUnknownSpeed;
  }
}

// The order of the checks matters: each one that applies makes the arguments after it meaningless.
// With the port online, no error and DCB enabled, status 3 gives text 1178 and status 12, past the
// end of the table, gives 1171.
unsigned int CTovFcoeHBA::LinkStatusTextId(bool bOnline, ULONG ulErrCode, bool bDcbEnabled, DWORD dwLinkStatus) {
  // Text ids of link statuses 0 to 9; 10 and above share the last one.
  static constexpr unsigned int kByStatus[] = {1166, 1170, 1170, 1178, 1172, 1174, 1175, 1179, 1176, 1177};
  static constexpr unsigned int kStatusUnknown = 1171;
  if (!bOnline) {
    return kTextLinkDown;
  }
  if (ulErrCode != 0) {
    return kTextDcbNoAnswer;
  }
  if (!bDcbEnabled) {
    return kTextDcbDisabled;
  }
  return dwLinkStatus < std::size(kByStatus) ? kByStatus[dwLinkStatus] : kStatusUnknown;
}

bool CTovFcoeHBA::GetHBA(TOV_FCOE_HBA& record) {
  const std::shared_ptr<TOV_FCOE_HBA> spValue = CachedValue<TOV_FCOE_HBA>(kKeyRecord);
  if (!spValue) {
    return false;
  }
  record = *spValue;
  return true;
}

bool CTovFcoeHBA::RefreshRecord(void* pOwner, std::shared_ptr<void>& spValue) {
  if (pOwner == nullptr) {
    return false;
  }
  auto* pHBA = static_cast<CTovFcoeHBA*>(pOwner);
  auto spRecord = std::make_shared<TOV_FCOE_HBA>();
  // The lambda ignores the handle it is given because FillRecord reads m_hAdapter itself, which
  // has been renewed by the time of a second run. Resetting the record first keeps values of a
  // partly filled first run out of the second.
  if (!pHBA->WithHandle([&](HBA_HANDLE) {
        *spRecord = TOV_FCOE_HBA();
        return pHBA->FillRecord(*spRecord);
      })) {
    return false;
  }
  spValue = spRecord;
  return true;
}

bool CTovFcoeHBA::FillRecord(TOV_FCOE_HBA& record) {
  CTovTraceScope scope(L"CTovFcoeHBA::GetHBA");
  // GetPCISlotInfo locks m_cs again further down on the same thread, so this mutex has to be a
  // recursive one.
  std::lock_guard lock(m_cs);
  bool bResult = false;
  if (m_pHBAAPI == nullptr) {
    return bResult;
  }
  HBA_PORTATTRIBUTES portAttributes;
  std::memset(&portAttributes, 0, sizeof(portAttributes));
  if (!m_pHBAAPI->GetAdapterPortAttributes(m_hAdapter, &portAttributes)) {
    g_TovDebug.Print(L"ERROR calling GetAdapterPortAttributes");
    return bResult;
  }
  HBA_ADAPTERATTRIBUTES adapterAttributes;
  std::memset(&adapterAttributes, 0, sizeof(adapterAttributes));
  if (!m_pHBAAPI->GetAdapterAtrributes(m_hAdapter, &adapterAttributes)) {
    g_TovDebug.Print(L"ERROR calling GetAdapterAtrributes");
    return bResult;
  }
  record.strDescription = Text(kTextDescription);
  record.strAdapterName = m_strName;
  record.strAdapterInfo = m_strAdapterInfo;
  record.strHbaName = m_strHbaName;

  // When no device matches, the location keeps its initial zeros and the text shows bus 0, device
  // 0, function 0.
  TOV_PCI_LOCATION location;
  GetPCISlotInfo(location);
  record.strPciLocation.FormatString(Text(kTextPciLocation), (location.dwLocation >> 16) & 0xFFu,
                                     (location.dwLocation >> 11) & 0x1Fu, (location.dwLocation >> 8) & 0x7u);

  FormatWWN(portAttributes.PortWWN.wwn, record.strPortWWN);
  FormatWWN(portAttributes.NodeWWN.wwn, record.strNodeWWN);
  record.dwPortFcId = portAttributes.PortFcId;
  record.strModel = FromUtf8(adapterAttributes.Model, sizeof(adapterAttributes.Model));
  record.strPortSpeed = Text(SpeedTextId(portAttributes.PortSpeed));
  FillLinkStatus(portAttributes, record);
  bResult = true;
  return bResult;
}

void CTovFcoeHBA::FillLinkStatus(const HBA_PORTATTRIBUTES& portAttributes, TOV_FCOE_HBA& record) {
  if (portAttributes.PortState != HBA_PORTSTATE_ONLINE) {
    record.strLinkStatus = Text(LinkStatusTextId(false, 0, false, 0));
    return;
  }
  // A failed query still produces a text, since its error code selects the "no answer" one.
  // FillRecord holds m_cs during this call, so a slow answer delays other users of the lock.
  CDCX_ServiceInterface dcx(m_strName, true);
  bool bDcbEnabled = false;
  DWORD dwLinkStatus = 0;
  const TOV_RESULT result = dcx.GetDCB_FcoeLinkStatus(bDcbEnabled, dwLinkStatus);
  record.strLinkStatus = Text(LinkStatusTextId(true, result.ulErrCode, bDcbEnabled, dwLinkStatus));
}

// Leaves location as the caller passed it when no device is found, so it should be initialised
// beforehand.
void CTovFcoeHBA::GetPCISlotInfo(TOV_PCI_LOCATION& location) {
  std::lock_guard lock(m_cs);
  OpenLocked();
  std::string strDevice;
  bool bPropertiesFailed = false;
  if (!FindDeviceByGuid(strDevice, bPropertiesFailed)) {
    if (bPropertiesFailed) {
      g_TovDebug.Print(L"Unable to retrieve properties from HBAAPI");
    }
    return;
  }
  StoreLocation(strDevice, location);
}

// Uses m_hAdapter, so m_cs must be held, as it is in GetPCISlotInfo. A properties read that fails
// midway ends the search, even if devices remain.
bool CTovFcoeHBA::FindDeviceByGuid(std::string& strDevice, bool& bPropertiesFailed) {
  std::vector<std::string> vecDevices;
  tov::platform::GetNetDevices().List(vecDevices);
  // The properties are read before the first device is examined (also when
  // there is none) and again before each further one.
  const size_t nReads = vecDevices.empty() ? 1 : vecDevices.size();
  for (size_t i = 0; i < nReads; ++i) {
    KAVEL_FC_NIC_PROPERTIES properties;
    std::memset(&properties, 0, sizeof(properties));
    if (m_pHBAAPI == nullptr || !m_pHBAAPI->GetFCEthernetProperties(m_hAdapter, &properties)) {
      bPropertiesFailed = true;
      return false;
    }
    const CTovString strGuid = GuidOf(properties);
    // The index check covers the single read made for an empty device list, where there is nothing
    // to compare.
    if (i < vecDevices.size() && !strGuid.IsEmpty() && DeviceHasGuid(vecDevices[i], strGuid)) {
      strDevice = vecDevices[i];
      return true;
    }
  }
  return false;
}

void CTovFcoeHBA::StoreLocation(const std::string& strDevice, TOV_PCI_LOCATION& location) {
  tov::platform::PciAddress address;
  // Success is judged by the two validity flags, one for each part. An unknown bus is written as
  // 0, while an unknown slot leaves bits 8-15 untouched.
  tov::platform::GetNetDevices().GetPciAddress(strDevice, address);

  DWORD dwBus = 0;
  if (address.bBusValid) {
    dwBus = address.dwBus;
  } else {
    g_TovDebug.Print(L"CTovFcoeHBA::GetPCISlotInfo - Failed to get the bus number");
  }
  dwBus &= 0xFFu;
  location.dwLocation = (location.dwLocation & ~kBusMask) | (dwBus << 16);
  g_TovDebug.Print(L"Bus number : %d", static_cast<int>(dwBus));

  if (!address.bSlotValid) {
    g_TovDebug.Print(L"CTovFcoeHBA::GetPCISlotInfo - Failed to get the device number");
    return;
  }
  // The address in the layout of the Windows device address property.
  const DWORD dwAddress = (address.dwDevice << 16) | address.dwFunction;
  const DWORD dwDevice = (dwAddress >> 16) & 0x1Fu;
  const DWORD dwFunction = dwAddress & 0x7u;
  // Bus 3, device 2, function 1 give 0x30000, 0x1000 and 0x100, together 0x00031100, which
  // FillRecord takes apart again with the same shifts.
  location.dwLocation = (location.dwLocation & ~kSlotMask) | (dwDevice << 11) | (dwFunction << 8);
  g_TovDebug.Print(L"Device number : %d", static_cast<int>(dwDevice));
  g_TovDebug.Print(L"Function number : %d", static_cast<int>(dwFunction));
}
