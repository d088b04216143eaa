/*
 * Builds a picture of the machine's Fibre Channel adapters from a sysfs tree: adapters with their
 * ports, then remote ports, LUNs, VLANs and the network and PCI identity behind them. Adapters()
 * is the root of it: it takes FCoE controllers first, then the fc_hosts that no controller
 * claimed, and the lookups and Vlans() call it afresh instead of keeping a result. ports[0] of an
 * adapter is its physical port and virtual ports follow, an order that several methods index
 * without a check. Remote ports are not part of that pass; ReadTargets adds them to an adapter
 * obtained earlier. What cannot be read mostly ends up as an empty text, an empty optional or a
 * skipped entry, so no error reaches the caller.
 */
#include "linux/kavelhapi/FcMachine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "linux/kavelhapi/FcValues.h"
#include "linux/kavelhapi/NetlinkVlan.h"
#include "platform/InterfaceGuid.h"
#include "platform/PciFunction.h"

namespace kavel::linuxlib {
namespace {

// Both are relative to the root of the tree, which is /sys on the running system but may be
// another folder. They have no slash at the end, so callers add it.
constexpr const char* kControllers = "bus/fcoe/devices";
constexpr const char* kFcHosts = "class/fc_host";

// compare() cuts its range to the length of str, so a name shorter than the prefix is simply
// unequal.
bool StartsWith(const std::string& str, const char* pszPrefix) {
  return str.compare(0, std::char_traits<char>::length(pszPrefix), pszPrefix) == 0;
}

// A path without a slash has the parent "", which is what ends the upward walk in PciFunction.
std::string Parent(const std::string& strPath) {
  const size_t nSlash = strPath.rfind('/');
  return nSlash == std::string::npos ? "" : strPath.substr(0, nSlash);
}

std::string LastPart(const std::string& strPath) {
  const size_t nSlash = strPath.rfind('/');
  return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// The form of std::equal with both ends returns false for texts of different length. The casts
// matter because tolower is undefined for a negative char.
bool EqualNoCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// "ctlr_10" after "ctlr_2".
std::uint32_t TrailingNumber(const std::string& str) {
  // For "ctlr_10" the last non-digit is at 4, so parsing starts at 5 and gives 10. A name of
  // digits alone is parsed from its start, and one that does not end in a digit gives 0.
  const size_t nDigits = str.find_last_not_of("0123456789");
  return static_cast<std::uint32_t>(
      std::strtoul(str.c_str() + (nDigits == std::string::npos ? 0 : nDigits + 1), nullptr, 10));
}

// The sort is stable, so names with the same number keep the order in which they were listed.
void SortByNumber(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return TrailingNumber(a) < TrailingNumber(b); });
}

// Parses "H:C:T:L" into its LUN; empty for any other name.
std::optional<std::uint64_t> LunOfDeviceName(const std::string& strName) {
  size_t nColons = 0;
  for (char c : strName) {
    if (c == ':') {
      ++nColons;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
  }
  // "2:0:1:5" gives LUN 5. The colon count is tested first, so back() is not reached for an empty
  // name.
  if (nColons != 3 || strName.back() == ':') return std::nullopt;
  return std::strtoull(strName.c_str() + strName.rfind(':') + 1, nullptr, 10);
}

// An FCF's folder "fcf_N"; the controller's own attributes such as
// fcf_dev_loss_tmo share the prefix.
bool IsFcfFolder(CSysfsTree& tree, const std::string& strCtlrPath, const std::string& strName) {
  // The size test rejects a bare "fcf_", which the digit test below would let through because it
  // finds no wrong character after the prefix.
  if (!StartsWith(strName, "fcf_") || strName.size() == 4) return false;
  if (strName.find_first_not_of("0123456789", 4) != std::string::npos) return false;
  return tree.IsFolder(strCtlrPath + "/" + strName);
}

// "targetX:C:T" -> T; empty for any other name.
std::optional<long long> TargetNumberOfFolder(const std::string& strName) {
  if (!StartsWith(strName, "target")) return std::nullopt;
  const size_t nColon = strName.rfind(':');
  // "target2:0:3" gives 3; a name that ends in its colon has no number to give.
  if (nColon == std::string::npos || nColon + 1 >= strName.size()) return std::nullopt;
  if (strName.find_first_not_of("0123456789", nColon + 1) != std::string::npos) return std::nullopt;
  return std::strtoll(strName.c_str() + nColon + 1, nullptr, 10);
}

// "Online"; a state that cannot be read (no text, or bytes that no word of
// the kernel has) is judged by the port id, which a port gets at its login.
bool IsLoggedIn(const std::optional<std::string>& state, HBA_UINT32 dwFcId) {
  const bool bReadable = state && !state->empty() && std::all_of(state->begin(), state->end(), [](char c) {
                           return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80;
                         });
  // A readable state decides alone, even if the port still has an id. The id counts only when the
  // state says nothing.
  return bReadable ? PortStateOf(state) == HBA_PORTSTATE_ONLINE : dwFcId != 0;
}

std::string FirstEntry(CSysfsTree& tree, const std::string& strPath) {
  const auto names = tree.List(strPath);
  return names.empty() ? "" : names.front();
}

}  // namespace

// Reads the decimal number after the last cSeparator. It may end the text or be followed by '-',
// so "rport-2:0-3" gives 3 for '-' and 0 for ':'. Without a separator or a number after it the
// result is empty.
std::optional<std::uint32_t> NumberAfter(const std::string& str, char cSeparator) {
  const size_t nAt = str.rfind(cSeparator);
  if (nAt == std::string::npos || nAt + 1 >= str.size()) return std::nullopt;
  char* pEnd = nullptr;
  const unsigned long ul = std::strtoul(str.c_str() + nAt + 1, &pEnd, 10);
  if (pEnd == str.c_str() + nAt + 1 || (*pEnd != '\0' && *pEnd != '-')) return std::nullopt;
  return static_cast<std::uint32_t>(ul);
}

// The range is tested before the element is touched. An index past the ports and a virtual port
// without a host both give an empty path.
std::string FcAdapter::FcHostPath(size_t nPort) const {
  return nPort < ports.size() && !ports[nPort].strHost.empty() ? std::string(kFcHosts) + "/" + ports[nPort].strHost
                                                               : std::string();
}

std::vector<FcAdapter> CFcMachine::Adapters() {
  std::vector<FcAdapter> adapters;
  std::vector<std::string> claimed;
  auto controllers = m_tree.List(kControllers);
  SortByNumber(controllers);
  for (const std::string& strCtlr : controllers) {
    if (!StartsWith(strCtlr, "ctlr_")) continue;
    if (auto adapter = ControllerAdapter(strCtlr)) {
      // The host name has to be copied before the adapter is moved from on the next line. ports[0]
      // exists because ControllerAdapter fills the ports of each adapter it returns.
      claimed.push_back(adapter->ports[0].strHost);
      adapters.push_back(std::move(*adapter));
    }
  }
  auto hosts = m_tree.List(kFcHosts);
  SortByNumber(hosts);
  for (const std::string& strHost : hosts) {
    // Without this a controller's host would be reported a second time, as an adapter named after
    // the host.
    if (std::find(claimed.begin(), claimed.end(), strHost) != claimed.end()) continue;
    const auto path = m_tree.Resolve(std::string(kFcHosts) + "/" + strHost);
    // <host folder>/fc_host/<host>; a virtual port's host sits in its vport folder.
    const std::string strHostPath = path ? Parent(Parent(*path)) : "";
    // For ".../host2/vport-2:0-0/host3/fc_host/host3" the host path ends in host3 and its parent
    // is the vport folder, so host3 is left to ReadVirtualPort as a port of host2's adapter. A
    // host whose link does not resolve is skipped too.
    if (strHostPath.empty() || StartsWith(LastPart(Parent(strHostPath)), "vport-")) continue;
    if (auto adapter = HostAdapter(strHost, strHostPath)) adapters.push_back(std::move(*adapter));
  }
  return adapters;
}

// A controller without an FC host below it gives no adapter, which keeps the rule that ports[0] is
// there.
std::optional<FcAdapter> CFcMachine::ControllerAdapter(const std::string& strCtlr) {
  const auto path = m_tree.Resolve(std::string(kControllers) + "/" + strCtlr);
  if (!path) return std::nullopt;
  std::string strHost;
  for (const std::string& strName : m_tree.List(*path)) {
    // The prefix alone could match another entry; a real host has a folder fc_host with its own
    // name in it.
    if (StartsWith(strName, "host") && m_tree.IsFolder(*path + "/" + strName + "/fc_host/" + strName)) {
      strHost = strName;
      break;
    }
  }
  if (strHost.empty()) return std::nullopt;
  FcAdapter adapter;
  adapter.strCtlr = strCtlr;
  adapter.dwControllerId = TrailingNumber(strCtlr);
  adapter.strCtlrPath = *path;
  // The controller's folder lies in that of its network device, so ".../net/eth0.100/ctlr_0" gives
  // eth0.100 and the adapter is named kavel-eth0.100.
  adapter.strNetDevice = LastPart(Parent(*path));
  adapter.strPhysicalDevice = PhysicalDeviceOf(adapter.strNetDevice);
  adapter.strName = "kavel-" + adapter.strNetDevice;
  adapter.wwnFcf = SelectedFcfSwitch(*path);
  ReadPorts(adapter, strHost, *path + "/" + strHost);
  return adapter;
}

// strCtlr and strCtlrPath are left unset here; ControllerVlan relies on the empty strCtlr to tell
// such an adapter from a controller's.
std::optional<FcAdapter> CFcMachine::HostAdapter(const std::string& strHost, const std::string& strHostPath) {
  FcAdapter adapter;
  adapter.strName = "kavel-" + strHost;
  // The offset keeps these ids apart from controller numbers below 65536: host5 becomes 0x10005,
  // while ctlr_5 is 5.
  adapter.dwControllerId = 0x10000 + TrailingNumber(strHost);
  // An offload driver's host sits on the PCI function of its Ethernet
  // device, so the device names the adapter as a controller's would.
  auto devices = m_tree.List(Parent(strHostPath) + "/net");
  // Sorted so that the device chosen does not depend on the order of the listing when the function
  // has several.
  std::sort(devices.begin(), devices.end());
  if (!devices.empty()) {
    // Both names are the same device, since no VLAN device is involved. With no device at all both
    // stay empty, and the queries for VLANs, GUID, PCI function and driver then return nothing.
    adapter.strNetDevice = devices.front();
    adapter.strPhysicalDevice = devices.front();
  }
  ReadPorts(adapter, strHost, strHostPath);
  return adapter;
}

std::string CFcMachine::PhysicalDeviceOf(const std::string& strNetDevice) {
  // A VLAN device links the device it runs over as lower_<name>.
  for (const std::string& strName : m_tree.List("class/net/" + strNetDevice)) {
    // "lower_eth0" gives eth0. Only one level is followed, so a device stacked on another stacked
    // device yields the one directly beneath it.
    if (StartsWith(strName, "lower_")) return strName.substr(6);
  }
  return strNetDevice;
}

// Returns the switch name of the selected FCF, else the first name that is not zero, else zero.
HBA_WWN CFcMachine::SelectedFcfSwitch(const std::string& strCtlrPath) {
  HBA_WWN wwnFirst{};
  for (const std::string& strName : m_tree.List(strCtlrPath)) {
    if (!IsFcfFolder(m_tree, strCtlrPath, strName)) continue;
    const std::string strFcf = strCtlrPath + "/" + strName;
    const HBA_WWN wwn = WwnOf(m_tree.Text(strFcf + "/switch_name"));
    // The selected FCF ends the search whatever was remembered from those listed before it.
    if (m_tree.Text(strFcf + "/selected").value_or("") == "1") return wwn;
    if (WwnIsZero(wwnFirst)) wwnFirst = wwn;
  }
  return wwnFirst;
}

void CFcMachine::ReadPorts(FcAdapter& adapter, const std::string& strHost, const std::string& strHostPath) {
  // The physical port has to go in first: the other methods take its host, name and login state
  // from ports[0].
  adapter.ports.push_back(ReadPhysicalPort(strHost, strHostPath));
  std::vector<std::string> vports;
  for (const std::string& strName : m_tree.List(strHostPath)) {
    if (StartsWith(strName, "vport-")) vports.push_back(strName);
  }
  SortByNumber(vports);
  for (const std::string& strVport : vports) adapter.ports.push_back(ReadVirtualPort(strHostPath, strVport));
}

FcPort CFcMachine::ReadPhysicalPort(const std::string& strHost, const std::string& strHostPath) {
  // Attributes are read through the class folder, while strHostPath is kept for the folders below
  // the host, where ReadPorts and ReadPortTargets look for vports and rports.
  const std::string strFc = std::string(kFcHosts) + "/" + strHost + "/";
  FcPort port;
  port.strHost = strHost;
  port.strHostPath = strHostPath;
  port.wwnNode = WwnOf(m_tree.Text(strFc + "node_name"));
  port.wwnPort = WwnOf(m_tree.Text(strFc + "port_name"));
  port.dwFcId = FcIdOf(m_tree.Text(strFc + "port_id"));
  port.wwnFabric = WwnOf(m_tree.Text(strFc + "fabric_name"));
  // Without a switch (VN2VN) the fabric name stays 0, yet the port is
  // logged in to its point-to-point SAN once it is online.
  port.bLoggedIn = IsLoggedIn(m_tree.Text(strFc + "port_state"), port.dwFcId);
  port.bType = port.bLoggedIn ? KAVEL_PORT_TYPE_PHYSICAL : KAVEL_PORT_TYPE_PHYSICAL_NOFABRIC;
  return port;
}

FcPort CFcMachine::ReadVirtualPort(const std::string& strHostPath, const std::string& strVport) {
  const std::string strPath = strHostPath + "/" + strVport;
  const std::string strAttributes = strPath + "/fc_vports/" + strVport + "/";
  FcPort port;
  port.strVportPath = strPath;
  port.bType = KAVEL_PORT_TYPE_VIRTUAL_CREATED;
  // "vport-2:0-0" gets index 1 and "vport-2:0-3" index 4; a name without a number counts as 0 and
  // also gets 1.
  port.dwIndex = NumberAfter(strVport, '-').value_or(0) + 1;
  port.wwnNode = WwnOf(m_tree.Text(strAttributes + "node_name"));
  port.wwnPort = WwnOf(m_tree.Text(strAttributes + "port_name"));
  // A virtual port has its own host inside the vport folder. If none is found, strHost and
  // strHostPath stay empty and ReadPortTargets passes over the port.
  for (const std::string& strName : m_tree.List(strPath)) {
    if (StartsWith(strName, "host") && m_tree.IsFolder(strPath + "/" + strName + "/fc_host/" + strName)) {
      port.strHost = strName;
      port.strHostPath = strPath + "/" + strName;
      break;
    }
  }
  if (!port.strHost.empty()) {
    const std::string strFc = std::string(kFcHosts) + "/" + port.strHost + "/";
    port.dwFcId = FcIdOf(m_tree.Text(strFc + "port_id"));
    port.wwnFabric = WwnOf(m_tree.Text(strFc + "fabric_name"));
    port.bLoggedIn = IsLoggedIn(m_tree.Text(strFc + "port_state"), port.dwFcId);
  }
  // A port the kernel could not log in ("No Fabric Support", "Linkdown")
  // exists but is not working, whatever its host says.
  port.strVportState = m_tree.Text(strAttributes + "vport_state").value_or("");
  // This has to come after the host was read, because it overrides the login state found there. An
  // unreadable vport state leaves that result alone.
  if (!port.strVportState.empty() && port.strVportState != "Active") port.bLoggedIn = false;
  return port;
}

// Clearing first makes a repeated call replace the lists instead of doubling them. Entries refer
// to their port by its index, so adapter.ports must be filled before and keep its order
// afterwards.
void CFcMachine::ReadTargets(FcAdapter& adapter) {
  adapter.targets.clear();
  adapter.otherPorts.clear();
  for (size_t i = 0; i < adapter.ports.size(); ++i) ReadPortTargets(adapter, i);
}

void CFcMachine::ReadPortTargets(FcAdapter& adapter, size_t nPort) {
  FcPort& port = adapter.ports[nPort];
  if (port.strHostPath.empty()) return;
  std::vector<std::string> rports;
  for (const std::string& strName : m_tree.List(port.strHostPath)) {
    if (StartsWith(strName, "rport-")) rports.push_back(strName);
  }
  SortByNumber(rports);
  for (const std::string& strRport : rports) {
    // Reset for each remote port, since ReadRemotePort sets the flag but does not clear it.
    bool bTarget = false;
    FcTarget remote = ReadRemotePort(port.strHostPath + "/" + strRport, strRport, bTarget);
    remote.nPort = nPort;
    (bTarget ? adapter.targets : adapter.otherPorts).push_back(std::move(remote));
  }
}

// Sets bTarget only for a port with the target role that has not been refused a SCSI target; other
// ports come back with their names, id and channel alone. strRport must begin with "rport-", as
// ReadPortTargets has checked, because six characters are cut off it.
FcTarget CFcMachine::ReadRemotePort(const std::string& strPath, const std::string& strRport, bool& bTarget) {
  const std::string strAttributes = strPath + "/fc_remote_ports/" + strRport + "/";
  FcTarget target;
  target.strPath = strPath;
  target.strRport = strRport;
  target.wwnNode = WwnOf(m_tree.Text(strAttributes + "node_name"));
  target.wwnPort = WwnOf(m_tree.Text(strAttributes + "port_name"));
  target.dwFcId = FcIdOf(m_tree.Text(strAttributes + "port_id"));
  // rport-H:C-N: C is the channel (bus) of the SCSI target.
  const std::string strAddress = strRport.substr(6);
  const size_t nColon = strAddress.find(':');
  // "rport-2:0-5" leaves "2:0-5", and atoi stops at the '-' after the channel, giving 0.
  target.wBus = static_cast<HBA_UINT16>(nColon == std::string::npos ? 0 : std::atoi(strAddress.c_str() + nColon + 1));
  const auto roles = m_tree.Text(strAttributes + "roles");
  // Searched for as a part of the text because a port can have several roles listed together.
  if (!roles || roles->find("FCP Target") == std::string::npos) return target;
  // -1: the transport made no SCSI target for the port. An unreadable id
  // is taken from the port's SCSI target folder instead.
  std::optional<long long> nTarget = DecimalOf(m_tree.Text(strAttributes + "scsi_target_id"));
  // An id of -1 was read successfully, so it does not enter this search and is turned away below.
  if (!nTarget) {
    for (const std::string& strName : m_tree.List(strPath)) {
      if ((nTarget = TargetNumberOfFolder(strName))) break;
    }
  }
  if (nTarget && *nTarget < 0) return target;
  bTarget = true;
  // If neither the attribute nor a folder gave a number, the port still counts as a target and its
  // LUNs are read, under the marker value.
  target.wTarget = nTarget ? static_cast<HBA_UINT16>(*nTarget) : kUnknownTargetNumber;
  target.luns = ReadLuns(strPath);
  return target;
}

std::vector<FcLun> CFcMachine::ReadLuns(const std::string& strRportPath) {
  std::vector<FcLun> luns;
  for (const std::string& strTarget : m_tree.List(strRportPath)) {
    // The remote port's folder holds other entries as well; only names of the form "targetX:C:T"
    // contain SCSI devices.
    if (!TargetNumberOfFolder(strTarget)) continue;
    const std::string strTargetPath = strRportPath + "/" + strTarget;
    for (const std::string& strName : m_tree.List(strTargetPath)) {
      if (auto lun = ReadLun(strTargetPath, strName)) luns.push_back(std::move(*lun));
    }
  }
  // Sorted by number, as text order would put 2:0:0:10 before 2:0:0:2.
  std::sort(luns.begin(), luns.end(), [](const FcLun& a, const FcLun& b) { return a.ullLun < b.ullLun; });
  return luns;
}

// Empty for an entry that is not a SCSI device, which lets ReadLuns try each name in the folder. A
// device without a block or generic node is still returned, with that name empty.
std::optional<FcLun> CFcMachine::ReadLun(const std::string& strTargetPath, const std::string& strName) {
  const auto ullLun = LunOfDeviceName(strName);
  if (!ullLun) return std::nullopt;
  FcLun lun;
  lun.strName = strName;
  lun.strPath = strTargetPath + "/" + strName;
  lun.ullLun = *ullLun;
  lun.strBlock = FirstEntry(m_tree, lun.strPath + "/block");
  lun.strSg = FirstEntry(m_tree, lun.strPath + "/scsi_generic");
  // The kernel names a SCSI device's bsg node after the device, so a look
  // at that one folder does instead of listing them all.
  lun.strBsg = m_tree.IsFolder(lun.strPath + "/bsg/" + strName) ? strName : "";
  return lun;
}

std::optional<FcAdapter> CFcMachine::AdapterNamed(const std::string& strName) {
  for (FcAdapter& adapter : Adapters()) {
    // Exact match, unlike AdapterForDevice. Moving out of the list is harmless because the list
    // ends with this return.
    if (adapter.strName == strName) return std::move(adapter);
  }
  return std::nullopt;
}

// Several adapters can match, such as controllers on two VLANs of one card when the card's name is
// given. The first one logged in wins; if none is, the first match is returned.
std::optional<FcAdapter> CFcMachine::AdapterForDevice(const std::string& strDevice) {
  std::optional<FcAdapter> found;
  for (FcAdapter& adapter : Adapters()) {
    // The test for an empty strNetDevice keeps an empty strDevice from matching an adapter without
    // a network device. The GUID is worked out only for a text that starts with a brace, which
    // spares the reads for ordinary names.
    const bool bNamed = EqualNoCase(strDevice, adapter.strName) || EqualNoCase(strDevice, adapter.ports[0].strHost) ||
                        (!adapter.strNetDevice.empty() && (EqualNoCase(strDevice, adapter.strNetDevice) ||
                                                           EqualNoCase(strDevice, adapter.strPhysicalDevice))) ||
                        (!strDevice.empty() && strDevice[0] == '{' && EqualNoCase(strDevice, InterfaceGuid(adapter)));
    if (!bNamed) continue;
    if (adapter.ports[0].bLoggedIn) return std::move(adapter);
    if (!found) found = std::move(adapter);
  }
  return found;
}

// Compares physical ports only, so the name of a virtual port finds nothing.
std::optional<FcAdapter> CFcMachine::AdapterWithPort(const HBA_WWN& wwnPort) {
  for (FcAdapter& adapter : Adapters()) {
    if (WwnEqual(adapter.ports[0].wwnPort, wwnPort)) return std::move(adapter);
  }
  return std::nullopt;
}

std::optional<HBA_UINT16> CFcMachine::ControllerVlan(const FcAdapter& adapter) {
  const std::string& strCtlrPath = adapter.strCtlrPath;
  std::optional<HBA_UINT16> vlan;
  for (const std::string& strName : m_tree.List(strCtlrPath)) {
    if (!IsFcfFolder(m_tree, strCtlrPath, strName)) continue;
    const auto id = DecimalOf(m_tree.Text(strCtlrPath + "/" + strName + "/vlan_id"));
    // VLAN ids run from 1 to 4094; 0 and 4095 are reserved and do not name a VLAN.
    if (!id || *id <= 0 || *id > 4094) continue;
    // The selected FCF settles the answer at once; otherwise the first valid id in the listing is
    // kept.
    if (m_tree.Text(strCtlrPath + "/" + strName + "/selected").value_or("") == "1") return static_cast<HBA_UINT16>(*id);
    if (!vlan) vlan = static_cast<HBA_UINT16>(*id);
  }
  // Without an FCF that names one (VN2VN), the VLAN is that of the VLAN
  // device the controller runs on.
  if (vlan || adapter.strCtlr.empty() || adapter.strNetDevice == adapter.strPhysicalDevice) return vlan;
  // A lookup given to the object goes first. The kernel is asked over netlink only if the tree is
  // the running system's, since its answer would not belong to a tree read from elsewhere.
  const auto id = m_lookup ? m_lookup(adapter.strNetDevice)
                           : (m_tree.Root() == "/sys" ? NetlinkVlanId(adapter.strNetDevice) : std::nullopt);
  return id && *id > 0 && *id <= 4094 ? id : std::nullopt;
}

// Collects the VLANs of all adapters that share this one's physical device, itself included.
// Controllers on eth0.100 and eth0.200 both run over eth0, so either one gives both entries. Only
// strPhysicalDevice of the argument is used; the rest is read anew.
std::vector<KAVEL_VLAN_ENTRY> CFcMachine::Vlans(const FcAdapter& adapter) {
  std::vector<KAVEL_VLAN_ENTRY> entries;
  if (adapter.strPhysicalDevice.empty()) return entries;
  for (const FcAdapter& other : Adapters()) {
    if (other.strPhysicalDevice != adapter.strPhysicalDevice) continue;
    const auto id = ControllerVlan(other);
    if (!id) continue;
    const HBA_UINT16 wState = other.ports[0].bLoggedIn ? KAVEL_VLAN_STATE_ACTIVE : 0;
    auto it =
        std::find_if(entries.begin(), entries.end(), [&](KAVEL_VLAN_ENTRY e) { return KAVEL_VLAN_ENTRY_ID(e) == *id; });
    // Each id appears once, and active wins: if VLAN 100 was entered by a port that is logged out,
    // a later one that is logged in rewrites the entry, while the reverse order leaves it active.
    if (it == entries.end()) {
      entries.push_back(KAVEL_MAKE_VLAN_ENTRY(*id, wState));
    } else if (wState == KAVEL_VLAN_STATE_ACTIVE) {
      *it = KAVEL_MAKE_VLAN_ENTRY(*id, wState);
    }
  }
  return entries;
}

// Taken from the physical device, so all VLAN devices directly on one card share its GUID.
std::string CFcMachine::InterfaceGuid(const FcAdapter& adapter) {
  if (adapter.strPhysicalDevice.empty()) return "";
  const std::string strFolder = "class/net/" + adapter.strPhysicalDevice + "/";
  const auto address =
      tov::platform::PermanentAddress(adapter.strPhysicalDevice, m_tree.Text(strFolder + "address"),
                                      m_tree.Text(strFolder + "addr_assign_type"), m_tree.Root() == "/sys");
  // The empty result for a device without an address cannot match in AdapterForDevice, which
  // compares only texts that start with a brace.
  return address ? tov::platform::InterfaceGuidOf(*address) : "";
}

std::string CFcMachine::PciFunction(const FcAdapter& adapter) {
  if (adapter.strPhysicalDevice.empty()) return "";
  // Walked up from what the device link resolves to (a virtio device may
  // sit between), as far as the PCI host bridge.
  std::string strPath = m_tree.Resolve("class/net/" + adapter.strPhysicalDevice + "/device").value_or("");
  // From ".../pci0000:00/0000:00:03.0/virtio0" the walk passes virtio0 and returns the path ending
  // in 0000:00:03.0, not just that name. Each step drops one part, so it ends at the bridge or at
  // an empty path; a device without a device link gives "" at once.
  while (!strPath.empty() && !StartsWith(LastPart(strPath), "pci")) {
    if (tov::platform::IsPciFunctionName(LastPart(strPath))) return strPath;
    strPath = Parent(strPath);
  }
  return "";
}

std::string CFcMachine::NetDriver(const FcAdapter& adapter) {
  if (adapter.strPhysicalDevice.empty()) return "";
  const auto driver = m_tree.Resolve("class/net/" + adapter.strPhysicalDevice + "/device/driver");
  // The link leads to the driver's folder, whose last part is the driver's name.
  return driver ? LastPart(*driver) : "";
}

// Gathers the names of hosts and of virtual ports, because a virtual port without a host shows up
// only in the second folder. The list is neither sorted nor freed of duplicates, and a port whose
// name cannot be read still adds an entry.
std::vector<std::uint64_t> CFcMachine::PortNamesInUse() {
  std::vector<std::uint64_t> names;
  for (const std::string& strHost : m_tree.List(kFcHosts)) {
    names.push_back(WwnValue(WwnOf(m_tree.Text(std::string(kFcHosts) + "/" + strHost + "/port_name"))));
  }
  for (const std::string& strVport : m_tree.List("class/fc_vports")) {
    names.push_back(WwnValue(WwnOf(m_tree.Text("class/fc_vports/" + strVport + "/port_name"))));
  }
  return names;
}

}  // namespace kavel::linuxlib
