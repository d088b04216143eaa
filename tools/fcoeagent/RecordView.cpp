#include "tools/fcoeagent/RecordView.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "FcoeAgent/TovFcoeRecords.h"
#include "tools/fcoeagent/SysfsDetails.h"

namespace {

constexpr unsigned int kUtf8 = 65001;
// All 64 bits set marks a counter without a value. It has to be caught before output, or it would
// read as 18446744073709551615.
constexpr unsigned long long kNotCounted = ~0ULL;

Field Text(const char* pszName, const CTovString& str) { return {pszName, ToUtf8(str)}; }
// SCSI identification texts come padded with blanks.
Field ScsiText(const char* pszName, const CTovString& str) { return {pszName, Trimmed(ToUtf8(str))}; }
Field Number(const char* pszName, unsigned long long ullValue) { return {pszName, ullValue}; }

// The eight bytes of the FCP LUN structure in their order (LUN 1 is
// 0x0001000000000000, as sg_luns prints it), whatever the host's byte order.
std::string LunBytesText(unsigned long long ullFcpLun) {
  unsigned char ab[8];
  std::memcpy(ab, &ullFcpLun, sizeof ab);
  char szBuffer[24];
  std::snprintf(szBuffer, sizeof szBuffer, "0x%02X%02X%02X%02X%02X%02X%02X%02X", ab[0], ab[1], ab[2], ab[3], ab[4],
                ab[5], ab[6], ab[7]);
  return szBuffer;
}

// 0 is the agent's "not known": no number at all.
nlohmann::ordered_json KnownNumber(unsigned long long ullValue) {
  return ullValue == 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(ullValue);
}

// What the kernel says of the port's state; null where it says nothing.
nlohmann::ordered_json KernelState(const CTovString& strPortWWN) {
  const std::string strState = SysfsDetails::PortState(ToUtf8(strPortWWN));
  return strState.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(strState);
}

// The SCSI address as lsscsi writes it, host:channel:target[:lun]. The
// kernel's own for the OS device where it shows one; else from the record,
// whose bus number is the SCSI host on Linux (an FC host has channel 0 only).
std::string ScsiAddress(DWORD dwBus, DWORD dwTarget, const std::string& strLun, const CTovString& strOSDevice) {
  if (!strLun.empty()) {
    const std::string strKernel = SysfsDetails::ScsiAddressOf(ToUtf8(strOSDevice));
    if (!strKernel.empty()) return strKernel;
  }
  return std::to_string(dwBus) + ":0:" + std::to_string(dwTarget) + (strLun.empty() ? "" : ":" + strLun);
}

// "PCI bus 5, device 0, function 1" from the agent, or the kernel's address
// of the adapter's PCI function (which has the domain the record lacks).
nlohmann::ordered_json PciAddress(const TOV_FCOE_HBA& r) {
  const std::string strKernel = SysfsDetails::PciAddressOf(ToUtf8(r.strAdapterName));
  if (!strKernel.empty()) return strKernel;
  unsigned int nBus = 0;
  unsigned int nDevice = 0;
  unsigned int nFunction = 0;
  char cEnd = 0;
  if (std::sscanf(ToUtf8(r.strPciLocation).c_str(), "PCI bus %u, device %u, function %u%c", &nBus, &nDevice, &nFunction,
                  &cEnd) != 3 ||
      nBus > 0xFF || nDevice > 0x1F || nFunction > 7) {
    return nullptr;
  }
  char szBuffer[16];
  std::snprintf(szBuffer, sizeof szBuffer, "0000:%02x:%02x.%x", nBus, nDevice, nFunction);
  return szBuffer;
}

// "10 Gbit/s" as a number of bits per second; null for a speed not known.
nlohmann::ordered_json SpeedBits(const CTovString& strSpeed) {
  unsigned long long ullGbit = 0;
  char cEnd = 0;
  if (std::sscanf(ToUtf8(strSpeed).c_str(), "%llu Gbit/s%c", &ullGbit, &cEnd) != 1 || ullGbit == 0) return nullptr;
  return ullGbit * 1000000000ULL;
}

std::string Scaled(double dValue, const char* pszUnit) {
  char szBuffer[48];
  std::snprintf(szBuffer, sizeof szBuffer, "%.2f %s", dValue, pszUnit);
  return szBuffer;
}

}  // namespace

std::string ToUtf8(const wchar_t* pszText) {
  // Null and empty text both end here, so the "?" below stands only for text that failed to
  // convert.
  if (pszText == nullptr || *pszText == L'\0') {
    return {};
  }
  // The first call has no buffer and only asks for the size. The length -1 means "up to the
  // terminator" and counts it: L"AB" gives 3, and the result is cut back to 2 after the second
  // call.
  const int nSize = CTovString::TovWideCharToMultiByte(kUtf8, 0, pszText, -1, nullptr, 0, nullptr, nullptr);
  if (nSize < 1) {
    return "?";
  }
  std::string strOut(static_cast<size_t>(nSize), '\0');
  CTovString::TovWideCharToMultiByte(kUtf8, 0, pszText, -1, strOut.data(), nSize, nullptr, nullptr);
  strOut.resize(static_cast<size_t>(nSize) - 1);  // the terminator was counted
  return strOut;
}

std::string ToUtf8(const CTovString& str) { return ToUtf8(static_cast<const wchar_t*>(str)); }

// A failed conversion gives the same empty string as empty input. A caller that must tell the two
// apart has to ask IsValidUtf8 first.
CTovString FromUtf8(const std::string& str) {
  if (str.empty()) {
    return CTovString();
  }
  const int nSize = CTovString::TovMultiByteToWideChar(kUtf8, 0, str.c_str(), -1, nullptr, 0);
  if (nSize < 1) {
    return CTovString();
  }
  std::wstring strWide(static_cast<size_t>(nSize), L'\0');
  CTovString::TovMultiByteToWideChar(kUtf8, 0, str.c_str(), -1, strWide.data(), nSize);
  return CTovString(strWide.c_str());
}

bool IsValidUtf8(const std::string& str) {
  // The conversion stops at the first zero byte, so anything behind an embedded one would go
  // unchecked; such a string is refused before converting. Empty text counts as valid.
  return str.find('\0') == std::string::npos &&
         (str.empty() || CTovString::TovMultiByteToWideChar(kUtf8, 0, str.c_str(), -1, nullptr, 0) > 0);
}

std::string Trimmed(const std::string& str) {
  // Only blanks are cut, not tabs, and those between words stay. For "  AB " nFirst is 2 and the
  // last non-blank is at 3, so two characters are taken. Text of blanks alone has no first
  // character and returns early, which keeps the length sum below valid.
  const size_t nFirst = str.find_first_not_of(' ');
  if (nFirst == std::string::npos) {
    return {};
  }
  return str.substr(nFirst, str.find_last_not_of(' ') - nFirst + 1);
}

std::string FcIdText(unsigned long ulFcId) {
  char szBuffer[24];
  // Six is the minimum width, not a limit: 0x10203 reads 0x010203, while a value above 0xFFFFFF
  // would show more digits.
  std::snprintf(szBuffer, sizeof szBuffer, "0x%06lX", ulFcId);
  return szBuffer;
}

// Gives 1 as "1 byte", 1023 as "1023 bytes" and 1536 as "1.50 KiB". From 1048576 bytes on, and for
// 0, strAgentText is returned unchanged.
std::string CapacityText(unsigned long long ullBytes, const std::string& strAgentText) {
  if (ullBytes == 0 || ullBytes >= 1024ULL * 1024ULL) {
    return strAgentText;
  }
  if (ullBytes < 1024) {
    return std::to_string(ullBytes) + (ullBytes == 1 ? " byte" : " bytes");
  }
  return Scaled(static_cast<double>(ullBytes) / 1024.0, "KiB");
}

Fields FieldsOf(const TOV_FCOE_HBA& r) {
  return {Text("adapter", r.strAdapterName),
          Text("adapterInfo", r.strAdapterInfo),
          Text("description", r.strDescription),
          Text("model", r.strModel),
          Text("hbaName", r.strHbaName),
          Text("portWWN", r.strPortWWN),
          Text("nodeWWN", r.strNodeWWN),
          Number("fcId", r.dwPortFcId),
          Field{"fcIdText", FcIdText(r.dwPortFcId)},
          Text("pci", r.strPciLocation),
          Field{"pciAddress", PciAddress(r)},
          Text("speed", r.strPortSpeed),
          Field{"speedBitsPerSecond", SpeedBits(r.strPortSpeed)},
          Text("link", r.strLinkStatus)};
}

Fields FieldsOf(const TOV_FCOE_VLAN& r) {
  return {Text("adapter", r.strAdapterName), Text("adapterInfo", r.strAdapterInfo), Number("id", r.dwVlanId),
          Text("name", r.strVlanName),       Number("stateCode", r.dwVlanState),    Text("state", r.strVlanState)};
}

Fields FieldsOf(const TOV_FCOE_STATISTICS& r) {
  // A counter the adapter does not keep has no number at all.
  nlohmann::ordered_json value =
      r.ullValue == kNotCounted ? nlohmann::ordered_json() : nlohmann::ordered_json(r.ullValue);
  // The agent's own wording goes out as valueText even when value is null, so a reader can still
  // see what the agent said about the counter.
  return {Text("adapter", r.strAdapterName),
          Text("adapterInfo", r.strAdapterInfo),
          Number("counterId", r.dwStatisticId),
          Text("counter", r.strName),
          Field{"value", value},
          Text("valueText", r.strValue)};
}

Fields FieldsOf(const TOV_FCOE_FABRIC& r) {
  return {Text("adapter", r.strAdapterName),
          Text("adapterInfo", r.strAdapterInfo),
          Number("kind", r.dwKind),
          Text("kindText", r.strKind),
          Text("name", r.strName),
          Text("fabricWWN1", r.strFabricWWN1),
          Text("fabricWWN2", r.strFabricWWN2),
          Text("fabricWWN3", r.strFabricWWN3),
          Number("fabricValue", r.dwFabricValue),
          Number("fabricFlag", r.dwFabricFlag),
          Number("fabricNumber", r.dwFabricNumber)};
}

Fields FieldsOf(const TOV_FCOE_PORT& r) {
  return {Text("adapter", r.strAdapterName),
          Text("adapterInfo", r.strAdapterInfo),
          Text("fabric", r.strFabricName),
          Text("portWWN", r.strWWN2),
          Text("nodeWWN", r.strWWN1),
          Number("type", r.dwPortType),
          Text("typeText", r.strPortType),
          Number("fcId", r.dwValueA),
          Field{"fcIdText", FcIdText(r.dwValueA)},
          Number("vportIndex", r.dwValueB),
          Text("fabricWWN", r.strFabricWWN),
          Field{"state", KernelState(r.strWWN2)}};
}

Fields FieldsOf(const TOV_FCOE_TARGET& r) {
  return {Text("adapter", r.strAdapterName),
          Text("adapterInfo", r.strAdapterInfo),
          Text("fabric", r.strFabricName),
          Text("localPortWWN", r.strLocalPortWWN),
          Text("portWWN", r.strPortWWN),
          Text("nodeWWN", r.strNodeWWN),
          Number("fcId", r.dwFcId),
          Field{"fcIdText", FcIdText(r.dwFcId)},
          Number("scsiBus", r.dwScsiBus),
          Number("scsiTarget", r.dwScsiTarget),
          Field{"scsiAddress", ScsiAddress(r.dwScsiBus, r.dwScsiTarget, "", CTovString())},
          Number("localPortType", r.dwPortType),
          Number("localPortValue", r.dwValue),
          Number("lunCount", r.dwLUNCount),
          ScsiText("vendor", r.strVendorId),
          ScsiText("product", r.strProductId),
          ScsiText("serial", r.strSerialNumber)};
}

Fields FieldsOf(const TOV_FCOE_LUN& r) {
  return {
      Text("adapter", r.strAdapterName),
      Text("adapterInfo", r.strAdapterInfo),
      Text("fabric", r.strFabricName),
      Text("localPortWWN", r.strLocalPortWWN),
      Text("targetPortWWN", r.strTargetPortWWN),
      Text("targetNodeWWN", r.strTargetNodeWWN),
      Number("fcId", r.dwFcId),
      Field{"fcIdText", FcIdText(r.dwFcId)},
      Number("scsiBus", r.dwScsiBus),
      Number("scsiTarget", r.dwScsiTarget),
      Number("scsiLun", r.dwScsiOSLun),
      Field{"scsiAddress", ScsiAddress(r.dwScsiBus, r.dwScsiTarget, std::to_string(r.dwScsiOSLun), r.strOSDeviceName)},
      Field{"fcpLun", LunBytesText(r.ullFcpLun)},
      Text("lun", r.strLUN),
      Text("osDevice", r.strOSDeviceName),
      Field{"capacityBytes", KnownNumber(r.ullCapacity)},
      Field{"capacity", CapacityText(r.ullCapacity, ToUtf8(r.strCapacity))},
      Field{"blockSizeBytes", KnownNumber(r.ullBlockSize)},
      Text("blockSize", r.strBlockSize),
      ScsiText("vendor", r.strVendorId),
      ScsiText("product", r.strProductId),
      ScsiText("serial", r.strSerialNumber)};
}

nlohmann::ordered_json ToJson(const Fields& fields) {
  // Starting from an explicit object makes an empty list print as {} instead of null. Assigning by
  // name means a repeated field name would overwrite the earlier value.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const Field& field : fields) {
    object[field.strName] = field.value;
  }
  return object;
}

namespace {

// Appends the text quoted when it goes into JSON as it is (printable ASCII,
// nothing to escape), as most of a record's texts do; else false.
bool AppendPlainText(const std::string& str, std::string& strOut) {
  for (const char c : str) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  strOut += '"';
  strOut += str;
  strOut += '"';
  return true;
}

// The common values directly; false leaves the rest to the serializer.
bool AppendSimpleValue(const nlohmann::ordered_json& value, std::string& strOut) {
  if (value.is_null()) {
    strOut += "null";
  } else if (value.is_number_unsigned()) {
    strOut += std::to_string(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    strOut += std::to_string(value.get<std::int64_t>());
  } else if (const auto* pstr = value.get_ptr<const std::string*>();
             pstr == nullptr || !AppendPlainText(*pstr, strOut)) {
    return false;
  }
  return true;
}

// JSON text of one value, nested nIndent spaces deep (arrays span lines).
void AppendValue(const nlohmann::ordered_json& value, size_t nIndent, std::string& strOut) {
  if (AppendSimpleValue(value, strOut)) return;
  const bool bNested = value.is_structured() && !value.empty();
  const std::string strValue =
      value.dump(bNested ? 2 : -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (!bNested) {
    strOut += strValue;
    return;
  }
  // JSON strings hold no raw line feed: every one starts a line.
  std::string strBreak(nIndent + 1, ' ');
  strBreak[0] = '\n';
  for (const char c : strValue) {
    if (c == '\n') {
      strOut += strBreak;
    } else {
      strOut += c;
    }
  }
}

}  // namespace

std::string ToJsonText(const Fields& fields, size_t nIndent) {
  if (fields.empty()) return "{}";
  std::string strMember(nIndent + 4, ' ');
  strMember.replace(0, 2, ",\n");
  std::string strOut = "{";
  const char* pszSeparator = strMember.c_str() + 1;  // the first member: no comma
  for (const Field& field : fields) {
    strOut += pszSeparator;
    pszSeparator = strMember.c_str();
    if (!AppendPlainText(field.strName, strOut)) AppendValue(nlohmann::ordered_json(field.strName), 0, strOut);
    strOut += ": ";
    AppendValue(field.value, nIndent + 2, strOut);
  }
  strOut += '\n';
  strOut.append(nIndent, ' ');
  strOut += '}';
  return strOut;
}

std::string CellOf(const Fields& fields, const std::string& strName) {
  for (const Field& field : fields) {
    if (field.strName != strName) {
      continue;
    }
    // A string is taken out as it is, because dump() would put quotes and escapes into the table
    // cell.
    if (field.value.is_string()) {
      return field.value.get<std::string>();
    }
    // A field that is present without a value shows "-", which keeps it apart from an unknown
    // field name, whose cell is empty.
    if (field.value.is_null()) {
      return "-";
    }
    if (field.value.is_array()) {
      std::string strJoined;
      for (const auto& item : field.value) {
        strJoined += (strJoined.empty() ? "" : ", ") + (item.is_string() ? item.get<std::string>() : item.dump());
      }
      return strJoined;
    }
    return field.value.dump();
  }
  return {};
}
