/*
 * Answers questions about FC ports, SCSI hosts and network devices by reading small text files and
 * link targets under the sysfs root. Port lookups go through EntryWithWwn, which compares WWNs as
 * bare digits, and device lookups read links through LinkedName, which accepts a name only in the
 * wanted form. The constructor gathers the adapter's details into m_vecLines through Add; the
 * static methods keep no state and read the tree anew at each call. A file or folder that cannot
 * be opened yields an empty result, so callers can't tell absence from a failed read.
 */
#include "tools/fcoeagent/SysfsDetails.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/Environment.h"
#include "tools/fcoeagent/RecordView.h"

namespace fs = std::filesystem;

namespace {

// The first line of an attribute file; empty when it cannot be read.
std::string ReadAttribute(const fs::path& path) {
  std::ifstream file(path);
  std::string strLine;
  // When the file did not open, getline leaves the string empty, which is how a missing attribute
  // becomes "".
  std::getline(file, strLine);
  while (!strLine.empty() && std::isspace(static_cast<unsigned char>(strLine.back()))) strLine.pop_back();
  return strLine;
}

// "20:00:00:1B:21:AA:BB:CC" and the kernel's "0x2000001b21aabbcc" alike.
std::string WwnDigits(const std::string& strText) {
  std::string strDigits;
  // The "0x" has to go first, as its 0 is itself a hexadecimal digit and would make 17 digits of
  // 16. Colons and other characters drop out in the loop, so "unknown" gives an empty string.
  const size_t nStart = strText.rfind("0x", 0) == 0 ? 2 : 0;
  for (size_t i = nStart; i < strText.size(); ++i) {
    if (std::isxdigit(static_cast<unsigned char>(strText[i]))) {
      strDigits += static_cast<char>(std::tolower(static_cast<unsigned char>(strText[i])));
    }
  }
  return strDigits;
}

std::string SysfsRoot() {
  const std::string strRoot = tov::platform::EnvironmentSetting("SYSFS_PATH");
  return strRoot.empty() ? "/sys" : strRoot;
}

// The class folder's entry whose port_name is the WWN; empty when none.
fs::path EntryWithWwn(const char* pszClass, const std::string& strPortWWN) {
  const std::string strWanted = WwnDigits(strPortWWN);
  std::error_code ec;
  // With ec given, a folder that cannot be opened yields an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator(fs::path(SysfsRoot()) / "class" / pszClass, ec)) {
    // An empty wanted WWN must match nothing; without the test it would equal every entry whose
    // port_name is missing or holds no digits.
    if (!strWanted.empty() && WwnDigits(ReadAttribute(entry.path() / "port_name")) == strWanted) return entry.path();
  }
  return {};
}

}  // namespace

std::string SysfsDetails::PortState(const std::string& strPortWWN) {
  // The virtual ports are searched first and fc_host only when none has the WWN, so a WWN found in
  // both folders reports its vport_state.
  const fs::path vport = EntryWithWwn("fc_vports", strPortWWN);
  const fs::path host = vport.empty() ? EntryWithWwn("fc_host", strPortWWN) : fs::path();
  const std::string strState =
      !vport.empty() ? ReadAttribute(vport / "vport_state") : (host.empty() ? "" : ReadAttribute(host / "port_state"));
  return IsValidUtf8(strState) ? strState : "";
}

namespace {

// The last part of the folder a sysfs link points at, when it has the form
// of fnForm; empty otherwise.
template <typename Form>
std::string LinkedName(const fs::path& link, Form fnForm) {
  std::error_code ec;
  // Only the link's own text is read, so the target need not exist. A target of "../../../5:0:0:0"
  // gives the name "5:0:0:0", which fnForm then judges.
  const fs::path target = fs::read_symlink(link, ec);
  if (ec) return {};
  const std::string strName = target.filename().string();
  return fnForm(strName) ? strName : std::string();
}

// Digits and the separators in their places: "5:0:0:0", "0000:05:00.0".
bool IsScsiAddress(const std::string& str) {
  int nColons = 0;
  for (const char c : str) {
    if (c == ':') {
      ++nColons;
    } else if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
      return false;
    }
  }
  // The colon count comes first because front() and back() must not be called on an empty string.
  // "5:0:0:0" passes; ":5:0:0" and "5::0:0" have three colons but an empty part, so they fail.
  return nColons == 3 && str.front() != ':' && str.back() != ':' && str.find("::") == std::string::npos;
}

bool IsPciAddress(const std::string& str) {
  // The length test must come first, since the fixed positions below are read without further
  // checks. In "0000:05:00.0" the separators stand at 4, 7 and 10.
  if (str.size() != 12 || str[4] != ':' || str[7] != ':' || str[10] != '.') return false;
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u}) {
    if (std::isxdigit(static_cast<unsigned char>(str[i])) == 0) return false;
  }
  return true;
}

}  // namespace

std::string SysfsDetails::ScsiAddressOf(const std::string& strOSDevice) {
  // Taking the last part makes "/dev/sda" and "sda" the same name. A path ending in a slash has an
  // empty last part and is refused below, as are the dots, which would lead out of the class
  // folder.
  const std::string strName = fs::path(strOSDevice).filename().string();
  if (strName.empty() || strName == "." || strName == "..") return {};
  const fs::path root(SysfsRoot());
  // Disks such as sda are found under block and generic devices such as sg2 under scsi_generic;
  // the first link of the right form wins.
  for (const char* pszClass : {"block", "scsi_generic"}) {
    const std::string strAddress = LinkedName(root / "class" / pszClass / strName / "device", IsScsiAddress);
    if (!strAddress.empty()) return strAddress;
  }
  return {};
}

std::string SysfsDetails::PciAddressOf(const std::string& strDevice) {
  if (strDevice.empty() || strDevice.find('/') != std::string::npos || strDevice == "." || strDevice == "..") return {};
  return LinkedName(fs::path(SysfsRoot()) / "class" / "net" / strDevice / "device", IsPciAddress);
}

std::string SysfsDetails::WriteDenied(const std::string& strPortWWN, const char* pszFile) {
  const fs::path host = EntryWithWwn("fc_host", strPortWWN);
  if (host.empty()) return {};
  const std::string strFile = pszFile;
  const fs::path file =
      strFile == "scan" ? fs::path(SysfsRoot()) / "class" / "scsi_host" / host.filename() / strFile : host / strFile;
  // AT_EACCESS checks with the effective user and group, which are the ones that count when the
  // file is opened for writing.
  if (faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0) return {};
  const int nError = errno;
  // Other errors, such as ENOENT for a file that is not there, give an empty string, so only a
  // refused permission is reported.
  return nError == EACCES || nError == EPERM ? std::strerror(nError) : std::string();
}

std::vector<std::string> SysfsDetails::TargetsWithoutWwn() {
  std::vector<std::string> vecTargets;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(SysfsRoot()) / "class" / "fc_remote_ports", ec)) {
    // A remote port counts when its roles name an FCP target and its scsi_target_id is not "-1".
    // An unreadable scsi_target_id reads as empty, which differs from "-1", so such a port still
    // counts.
    const bool bTarget = ReadAttribute(entry.path() / "roles").find("FCP Target") != std::string::npos &&
                         ReadAttribute(entry.path() / "scsi_target_id") != "-1";
    const std::string strName = ReadAttribute(entry.path() / "port_name");
    const std::string strDigits = WwnDigits(strName);
    // A usable WWN has 16 digits that are not all zero. "unknown" leaves no digits, so that target
    // is listed.
    if (!bTarget || (strDigits.size() == 16 && strDigits.find_first_not_of('0') != std::string::npos)) continue;
    const std::string strShown = IsValidUtf8(strName) ? strName : "bytes that are no text";
    vecTargets.push_back(entry.path().filename().string() + " (port_name \"" + strShown + "\")");
  }
  // Directory order is unspecified; sorting keeps the output steady between calls.
  std::sort(vecTargets.begin(), vecTargets.end());
  return vecTargets;
}

std::vector<FcoeDeviceNotAdapter> SysfsDetails::FcoeDevicesNotAdapters() {
  std::vector<FcoeDeviceNotAdapter> vecDevices;
  const fs::path root(SysfsRoot());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root / "bus" / "fcoe" / "devices", ec)) {
    const std::string strController = entry.path().filename().string();
    std::error_code ecEntry;
    // The bus entry is a link; resolved, it ends in the network device's folder and then the
    // controller, so the parent folder names the device. An entry that does not resolve is skipped
    // below.
    const fs::path netdev = fs::canonical(entry.path(), ecEntry).parent_path();
    if (strController.rfind("ctlr_", 0) != 0 || ecEntry) continue;
    // A VLAN device belongs to the Ethernet device it runs over.
    std::string strDevice = netdev.filename().string();
    for (const auto& link : fs::directory_iterator(netdev, ecEntry)) {
      // A device stacked on another has a link such as "lower_eth2"; dropping the 6 characters of
      // "lower_" leaves "eth2".
      const std::string strName = link.path().filename().string();
      if (strName.rfind("lower_", 0) == 0) strDevice = strName.substr(6);
    }
    const fs::path folder = root / "class" / "net" / strDevice;
    const std::string strType = ReadAttribute(folder / "type");
    std::string strReason;
    // Existence is tested first, as a missing folder would otherwise be reported as a device
    // without a bus. A device that passes all three tests reaches the continue and is not listed.
    if (!fs::exists(folder, ecEntry)) {
      strReason = "the kernel lists no network device " + strDevice;
    } else if (!fs::is_symlink(folder / "device", ecEntry)) {
      strReason = "it sits on no bus device, so it has no PCI function (as veth, tap and bridge devices have none)";
    } else if (strType != "1") {
      strReason = "it is no Ethernet device (type " + strType + ")";
    } else {
      continue;
    }
    vecDevices.push_back({strDevice, strController, strReason});
  }
  std::sort(vecDevices.begin(), vecDevices.end(),
            [](const FcoeDeviceNotAdapter& a, const FcoeDeviceNotAdapter& b) { return a.strDevice < b.strDevice; });
  return vecDevices;
}

bool SysfsDetails::HasVport(const std::string& strPortWWN) { return !EntryWithWwn("fc_vports", strPortWWN).empty(); }

std::string SysfsDetails::DeviceBelow(const std::string& strDevice) {
  // A device name is one path component; anything else names no device.
  if (strDevice.empty() || strDevice[0] == '.' || strDevice.find('/') != std::string::npos) return "";
  std::string strBelow;
  std::error_code ec;
  for (const auto& link : fs::directory_iterator(fs::path(SysfsRoot()) / "class" / "net" / strDevice, ec)) {
    const std::string strName = link.path().filename().string();
    if (strName.rfind("lower_", 0) != 0) continue;
    // A second lower_ link discards the one already found.
    if (!strBelow.empty()) return "";  // over several devices (a bond): no one adapter
    strBelow = strName.substr(6);
  }
  return strBelow;
}

SysfsDetails::SysfsDetails(const std::string& strAdapter, const std::string& strPortWWN) {
  const std::string strRoot = SysfsRoot();
  // The order of these two calls is the order of Lines(): FC host details first, driver last.
  ReadFcHost(strRoot, strPortWWN);
  ReadDriver(strRoot, strAdapter);
}

void SysfsDetails::Add(const char* pszKey, const char* pszJsonKey, const std::string& strValue) {
  if (strValue.empty() || strValue == "unknown") return;
  // Bytes that are no UTF-8 are no text this program can pass on.
  if (!IsValidUtf8(strValue)) {
    // The line is kept with bKnown false, unlike empty or "unknown" text, which adds no line at
    // all.
    m_vecLines.push_back({pszKey, pszJsonKey, "unknown", false});
    return;
  }
  m_vecLines.push_back({pszKey, pszJsonKey, strValue});
}

void SysfsDetails::ReadFcHost(const std::string& strRoot, const std::string& strPortWWN) {
  const std::string strWanted = WwnDigits(strPortWWN);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(strRoot) / "class" / "fc_host", ec)) {
    if (strWanted.empty() || WwnDigits(ReadAttribute(entry.path() / "port_name")) != strWanted) {
      continue;
    }
    Add("Supported speeds", "supportedSpeeds", ReadAttribute(entry.path() / "supported_speeds"));
    Add("Port state", "portState", ReadAttribute(entry.path() / "port_state"));
    Add("Symbolic name", "symbolicName", ReadAttribute(entry.path() / "symbolic_name"));
    const fs::path scsiHost = fs::path(strRoot) / "class" / "scsi_host" / entry.path().filename();
    // The firmware attribute's name varies, so these are tried in turn and the first with text
    // ends the search.
    for (const char* pszName : {"fw_version", "fwrev", "firmware_revision", "firmware_version"}) {
      const std::string strFirmware = ReadAttribute(scsiHost / pszName);
      if (!strFirmware.empty()) {
        Add("Firmware", "firmware", strFirmware);
        break;
      }
    }
    return;
  }
}

void SysfsDetails::ReadDriver(const std::string& strRoot, const std::string& strAdapter) {
  std::error_code ec;
  const fs::path driver = fs::read_symlink(fs::path(strRoot) / "class" / "net" / strAdapter / "device" / "driver", ec);
  if (ec || driver.filename().empty()) {
    return;
  }
  const std::string strDriver = driver.filename().string();
  // The module folder is looked up under the driver's name. Without a version file the line holds
  // the driver's name alone.
  const std::string strVersion = ReadAttribute(fs::path(strRoot) / "module" / strDriver / "version");
  Add("Driver", "driver", strDriver + (strVersion.empty() ? "" : " " + strVersion));
}
