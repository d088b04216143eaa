/*
 * Answers which network devices count as adapters, which of them carry FCoE, and what is known
 * about one of them, by walking the sysfs tree. The public methods share no cached state: the root
 * is looked up again for each path built, and a device is known only by its name. Whatever name a
 * caller passes goes through IsAdapter before the other helpers build paths from it. Those helpers
 * turn a missing file or link into an empty value, so a partly described device still yields a
 * record.
 */
#include "linux/coreagent/NetAdapters.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/Environment.h"
#include "platform/InterfaceGuid.h"
#include "platform/PciFunction.h"

namespace kavel::coreagent {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEthernetType = "1";  // ARPHRD_ETHER
constexpr const char* kUnknownPciLocation = "unknown";

// Trailing slashes are stripped so that "/sys/" becomes "/sys", which Read compares by text before
// it lets the kernel be asked. A lone "/" is kept.
std::string SysfsRoot() {
  std::string strRoot = tov::platform::EnvironmentSetting("SYSFS_PATH");
  if (strRoot.empty()) strRoot = "/sys";
  while (strRoot.size() > 1 && strRoot.back() == '/') strRoot.pop_back();
  return strRoot;
}

// One open and one read of an attribute, without its line feed.
std::optional<std::string> ReadAttribute(const fs::path& file) {
  const int nFd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (nFd < 0) return std::nullopt;
  char sz[256];
  // A single read takes at most 256 bytes; a longer value is cut there.
  const ssize_t nRead = read(nFd, sz, sizeof sz);
  close(nFd);
  if (nRead < 0) return std::nullopt;
  std::string strValue(sz, static_cast<size_t>(nRead));
  while (!strValue.empty() && (strValue.back() == '\n' || strValue.back() == ' ')) strValue.pop_back();
  return strValue;
}

// Device names come from readdir, but a caller may pass any text: refuse
// names that would leave the class folder.
bool IsPlainName(const std::string& strName) {
  return !strName.empty() && strName != "." && strName != ".." && strName.find('/') == std::string::npos;
}

fs::path DeviceFolder(const std::string& strName) { return fs::path(SysfsRoot()) / "class/net" / strName; }

bool IsAdapter(const std::string& strName) {
  if (!IsPlainName(strName)) return false;
  std::error_code ec;
  const fs::path folder = DeviceFolder(strName);
  // A missing "type" gives an empty optional, which never equals the text, so a device that
  // vanishes midway is simply not an adapter.
  return fs::is_symlink(folder / "device", ec) && ReadAttribute(folder / "type") == kEthernetType;
}

// Last component of a link's target: "../../bus/pci/drivers/ixgbe" gives "ixgbe". Empty when the
// link is missing or is no link.
std::string LinkName(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.filename().string();
}

// The device's PCI function, resolved; empty when it has none.
std::optional<fs::path> BusFolder(const std::string& strName) {
  const auto folder = tov::platform::PciFunctionFolder(DeviceFolder(strName).string());
  if (!folder) return std::nullopt;
  return fs::path(*folder);
}

// The driver of the bus device the network device sits on (the network
// driver, also where a virtio device sits between it and its PCI function).
std::string NetDriver(const std::string& strName) {
  std::error_code ec;
  // Resolved first, so that "driver" is looked up in the bus device's real folder.
  const fs::path device = fs::canonical(DeviceFolder(strName) / "device", ec);
  return ec ? std::string() : LinkName(device / "driver");
}

bool HasController(const std::string& strName) {
  std::error_code ec;
  // Without a bus/fcoe folder the error code is set and the iterator equals the end, so the loop
  // is skipped and the answer is false.
  for (const auto& entry : fs::directory_iterator(fs::path(SysfsRoot()) / "bus/fcoe/devices", ec)) {
    if (entry.path().filename().string().rfind("ctlr_", 0) != 0) continue;
    std::error_code ecEntry;
    // The entry is a link into the device tree; once resolved, the folder holding ctlr_N is that
    // of the network device the controller was created on.
    const fs::path netdev = fs::canonical(entry.path(), ecEntry).parent_path();
    if (ecEntry) continue;
    // On the device itself, or on a VLAN device whose lower device it is.
    if (netdev.filename() == strName || fs::is_symlink(netdev / ("lower_" + strName), ecEntry)) return true;
  }
  return false;
}

bool HasOffloadHost(const std::string& strName) {
  auto bus = BusFolder(strName);
  if (!bus) return false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(*bus, ec)) {
    if (entry.path().filename().string().rfind("host", 0) != 0) continue;
    std::error_code ecEntry;
    if (fs::is_directory(entry.path() / "fc_host", ecEntry)) return true;
  }
  return false;
}

// "0x8086" -> "8086"
std::string PciId(const std::optional<std::string>& value) {
  if (!value) return {};
  return value->rfind("0x", 0) == 0 ? value->substr(2) : *value;
}

std::string MacText(const tov::platform::HardwareAddress& address) {
  // Six pairs of digits, five colons and the terminating null make 18.
  char sz[18];
  std::snprintf(sz, sizeof sz, "%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1], address[2], address[3],
                address[4], address[5]);
  return sz;
}

}  // namespace

std::optional<std::vector<std::string>> NetAdapters::List() {
  std::error_code ec;
  fs::directory_iterator it(fs::path(SysfsRoot()) / "class/net", ec);
  // An unreadable folder is told apart from a machine without adapters, which gets an empty list.
  if (ec) return std::nullopt;
  std::vector<std::string> vecNames;
  for (const auto& entry : it) {
    const std::string strName = entry.path().filename().string();
    if (IsAdapter(strName)) vecNames.push_back(strName);
  }
  std::sort(vecNames.begin(), vecNames.end());
  return vecNames;
}

bool NetAdapters::IsFcoe(const std::string& strName) {
  // IsAdapter comes first, so a name with a slash never reaches the path building of the two
  // searches.
  return IsAdapter(strName) && (HasController(strName) || HasOffloadHost(strName));
}

std::optional<AdapterRecord> NetAdapters::Read(const std::string& strName) {
  if (!IsAdapter(strName)) return std::nullopt;
  const fs::path folder = DeviceFolder(strName);
  AdapterRecord record;
  record.strDisplayName = strName;
  record.strStatus = ReadAttribute(folder / "operstate").value_or("");
  // Stays in place when there is no PCI function, and tells the description below to leave the
  // location out.
  record.strPciLocation = kUnknownPciLocation;
  if (auto bus = BusFolder(strName)) {
    record.strPciLocation = bus->filename().string();
    const std::string strVendor = PciId(ReadAttribute(*bus / "vendor"));
    const std::string strDevice = PciId(ReadAttribute(*bus / "device"));
    record.strManufacturer = strVendor;
    // Both halves are needed: "0x8086" and "0x10fb" give "8086:10fb", while one alone leaves the
    // ID empty.
    if (!strVendor.empty() && !strDevice.empty()) record.strDeviceId = strVendor + ":" + strDevice;
  }
  record.strServiceName = NetDriver(strName);
  if (!record.strServiceName.empty()) {
    // Looked up under the driver's name, so the version stays empty when no module folder of that
    // name has a version attribute.
    record.strDriverVersion =
        ReadAttribute(fs::path(SysfsRoot()) / "module" / record.strServiceName / "version").value_or("");
  }
  // Grows by what was found, for example "Ethernet device eth0 at PCI 0000:03:00.0 (ixgbe)".
  record.strDescription = "Ethernet device " + strName;
  if (record.strPciLocation != kUnknownPciLocation) record.strDescription += " at PCI " + record.strPciLocation;
  if (!record.strServiceName.empty()) record.strDescription += " (" + record.strServiceName + ")";
  // The kernel is asked for the permanent address only about the machine's
  // own devices, never about a tree named by SYSFS_PATH.
  const auto address = tov::platform::PermanentAddress(
      strName, ReadAttribute(folder / "address"), ReadAttribute(folder / "addr_assign_type"), SysfsRoot() == "/sys");
  if (address) {
    record.strMacAddress = MacText(*address);
    // Derived from the address alone, so renaming the device does not change it; the fallback
    // below does follow the name.
    record.strAdapterInstance = "\\DEVICE\\" + tov::platform::InterfaceGuidOf(*address);
  } else {
    record.strAdapterInstance = "\\DEVICE\\" + strName;
  }
  return record;
}

}  // namespace kavel::coreagent
