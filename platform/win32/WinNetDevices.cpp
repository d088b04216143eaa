/*
 * Lists the machine's present network devices through SetupAPI and answers questions about one of
 * them by name. Each query makes its own walk over a fresh device set, in which a visitor compares
 * names and stops the walk at its match, so nothing is cached between calls and a name from an
 * earlier listing may no longer be found. Property and registry reads must happen inside the
 * visitor, because the device set is destroyed when the walk ends.
 */
#include <windows.h>
// After windows.h:
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/KeptForProcess.h"
#include "platform/NetDevices.h"
#include "platform/Utf8.h"

namespace tov::platform {
namespace {

// A device is named after its driver key below the network class key
// ("0007" for ...\Class\{4D36E972-...}\0007): the key that holds its
// NetCfgInstanceId, which is how the agent matches it with an adapter.
std::string DriverKeyName(HDEVINFO hSet, SP_DEVINFO_DATA& device) {
  wchar_t szDriver[256] = {};
  // The size passed is one character short of the zeroed buffer, so the text stays terminated even
  // if the stored value is not. A longer value fails the call, and the empty name makes the walk
  // skip the device.
  if (SetupDiGetDeviceRegistryPropertyW(hSet, &device, SPDRP_DRIVER, nullptr, reinterpret_cast<BYTE*>(szDriver),
                                        sizeof(szDriver) - sizeof(wchar_t), nullptr) == FALSE) {
    return {};
  }
  std::wstring strDriver = szDriver;
  const size_t nSlash = strDriver.find_last_of(L'\\');
  if (nSlash != std::wstring::npos) strDriver.erase(0, nSlash + 1);
  std::string strName;
  return utf8::ToUtf8(strDriver, strName) ? strName : std::string();
}

// Calls fnVisit for every present device of the network class, with its
// name, until it returns true. False when the class cannot be listed.
bool ForEachDevice(const std::function<bool(HDEVINFO, SP_DEVINFO_DATA&, const std::string&)>& fnVisit) {
  HDEVINFO hSet = SetupDiGetClassDevsW(&GUID_DEVCLASS_NET, nullptr, nullptr, DIGCF_PRESENT);
  if (hSet == INVALID_HANDLE_VALUE) return false;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  for (DWORD i = 0; SetupDiEnumDeviceInfo(hSet, i, &device) != FALSE; ++i) {
    const std::string strName = DriverKeyName(hSet, device);
    if (!strName.empty() && fnVisit(hSet, device, strName)) break;
  }
  SetupDiDestroyDeviceInfoList(hSet);
  return true;
}

bool DwordProperty(HDEVINFO hSet, SP_DEVINFO_DATA& device, DWORD dwProperty, DWORD& dwValue) {
  return SetupDiGetDeviceRegistryPropertyW(hSet, &device, dwProperty, nullptr, reinterpret_cast<BYTE*>(&dwValue),
                                           sizeof(dwValue), nullptr) != FALSE;
}

std::string InstanceId(HDEVINFO hSet, SP_DEVINFO_DATA& device) {
  HKEY hKey = SetupDiOpenDevRegKey(hSet, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
  if (hKey == INVALID_HANDLE_VALUE) return {};
  wchar_t szId[64] = {};
  // Leaves room for 63 characters and a terminator, since a registry string may be stored without
  // one; a braced GUID takes 38.
  DWORD cbId = sizeof(szId) - sizeof(wchar_t);
  DWORD dwType = 0;
  const LONG lResult =
      RegQueryValueExW(hKey, L"NetCfgInstanceId", nullptr, &dwType, reinterpret_cast<BYTE*>(szId), &cbId);
  RegCloseKey(hKey);
  if (lResult != ERROR_SUCCESS || dwType != REG_SZ) return {};
  std::string strId;
  return utf8::ToUtf8(szId, strId) ? strId : std::string();
}

class WinNetDevices final : public NetDevices {
 public:
  bool List(std::vector<std::string>& vecNames) override {
    vecNames.clear();
    const bool bListed = ForEachDevice([&](HDEVINFO, SP_DEVINFO_DATA&, const std::string& strName) {
      vecNames.push_back(strName);
      return false;
    });
    // SetupAPI's enumeration order is not by name; sorting gives callers a stable order.
    std::sort(vecNames.begin(), vecNames.end());
    return bListed;
  }

  // SetupAPI's address of a PCI function is (device << 16) | function.
  bool GetPciAddress(const std::string& strName, PciAddress& address) override {
    address = PciAddress();
    bool bFound = false;
    ForEachDevice([&](HDEVINFO hSet, SP_DEVINFO_DATA& device, const std::string& strDevice) {
      if (strDevice != strName) return false;
      bFound = true;
      DWORD dwValue = 0;
      if (DwordProperty(hSet, device, SPDRP_BUSNUMBER, dwValue) && dwValue <= 0xFF) {
        address.bBusValid = true;
        address.dwBus = dwValue;
      }
      // For example 0x001C0002 gives device 28, function 2, while 0xFFFFFFFF fails the range
      // check. When the read fails, the bus number still in dwValue is not looked at.
      if (DwordProperty(hSet, device, SPDRP_ADDRESS, dwValue) && (dwValue >> 16) <= 31 && (dwValue & 0xFFFF) <= 7) {
        address.bSlotValid = true;
        address.dwDevice = dwValue >> 16;
        address.dwFunction = dwValue & 0xFFFF;
      }
      return true;
    });
    // One valid half is enough for true, so a caller must check each flag before using its
    // numbers.
    return bFound && (address.bBusValid || address.bSlotValid);
  }

  bool GetInterfaceGuid(const std::string& strName, std::string& strGuid) override {
    strGuid.clear();
    ForEachDevice([&](HDEVINFO hSet, SP_DEVINFO_DATA& device, const std::string& strDevice) {
      if (strDevice != strName) return false;
      strGuid = InstanceId(hSet, device);
      return true;
    });
    // False covers an unknown device, a failed listing and an unreadable identifier alike.
    return !strGuid.empty();
  }
};

}  // namespace

NetDevices& GetNetDevices() {
  static auto* pDevices = KeptForProcess(new WinNetDevices());
  return *pDevices;
}

}  // namespace tov::platform
