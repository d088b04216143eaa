/*
 * Builds a folder tree with ordinary files, folders and relative symlinks that reads like sysfs.
 * The calls build on one another: AddController resolves a net device that must already be linked
 * under class/net, AddVport and AddTarget look up a host made earlier, and AddLun needs a target
 * on that host. Physical, offload and vport hosts all pass through AddHostFolders, which records
 * each folder by host number for the later lookups. Names take their numbers from counters in the
 * object, so the order of calls decides them. File errors surface as exceptions, and the class
 * does no locking of its own.
 */
#include "tests/linux/support/FcSysfsTree.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace fcoetest::linux_tree {
namespace {

// nDigits is a minimum width, not a limit: Hex(0x10201, 6) gives "0x010201", while Hex(0xffffffff,
// 6) keeps all eight digits. The longest 64-bit value needs 19 characters with prefix and
// terminator, so the buffer has room.
std::string Hex(std::uint64_t ull, int nDigits) {
  char sz[32];
  std::snprintf(sz, sizeof sz, "0x%0*llx", nDigits, static_cast<unsigned long long>(ull));
  return sz;
}

// Makes missing parent folders, which is why callers seldom create any themselves. A file that
// exists is replaced as a whole. A failed open leaves the stream in a failed state, so the one
// check after the write covers that case too.
void WriteFile(const fs::path& file, const std::string& strText) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << strText;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Standard INQUIRY data (SPC) as the kernel keeps it in "inquiry".
std::string InquiryBytes(const std::string& strVendor, const std::string& strModel) {
  std::string b(36, '\0');
  b[2] = 0x06;
  b[3] = 0x02;
  // The additional length counts the bytes after this one: 36 - 5 = 31.
  b[4] = 31;
  b[7] = 0x02;
  // Fixed-width fields without terminator: short text is filled with blanks and long text is cut.
  // "ArrayDisk" at 16 takes bytes 16 to 24, and blanks fill 25 to 31.
  auto put = [&](size_t nAt, size_t nWidth, const std::string& str) {
    for (size_t i = 0; i < nWidth; ++i) b[nAt + i] = i < str.size() ? str[i] : ' ';
  };
  put(8, 8, strVendor);
  put(16, 16, strModel);
  put(32, 4, "0001");
  return b;
}

// Pads but never cuts: the max keeps resize from shortening text longer than nWidth. With width
// 16, "ArrayDisk" gets seven blanks and then the newline.
std::string Padded(const std::string& str, size_t nWidth) {
  std::string strPadded = str;
  strPadded.resize(std::max(nWidth, str.size()), ' ');
  return strPadded + "\n";
}

}  // namespace

// RemoveVport compares file contents with this text, so writing and searching must keep using the
// same form.
std::string WwnText(std::uint64_t ullWwn) { return Hex(ullWwn, 16); }

FcSysfsTree::FcSysfsTree(fs::path root) : m_root(std::move(root)) {
  // Made up front so that a reader listing a class without devices finds an empty folder rather
  // than none. Folders that exist are accepted and nothing in them is cleared; an old link of the
  // same name makes a later create_symlink throw.
  for (const char* psz : {"class/net", "class/fc_host", "class/scsi_host", "class/fc_vports", "class/fc_remote_ports",
                          "class/scsi_device", "class/block", "class/scsi_generic", "bus/fcoe/devices",
                          "bus/scsi/devices", "devices/virtual/net"}) {
    fs::create_directories(m_root / psz);
  }
}

// Takes a full path, not one relative to the root, and writes the text as given, so the caller
// supplies the newline. Removing a file that does not exist is no error.
void FcSysfsTree::Set(const fs::path& file, const std::optional<std::string>& value) {
  if (value) {
    WriteFile(file, *value);
  } else {
    fs::remove(file);
  }
}

// Both arguments are relative to the root. The link text climbs from the link's own folder:
// class/net/eth0 to devices/virtual/net/eth0 becomes "../../devices/virtual/net/eth0". This is
// worked out on the path text alone, so the target may be created afterwards, as AddLunFolder
// does. A link name already in use throws.
std::string FcSysfsTree::Link(const std::string& strClassEntry, const std::string& strTarget) {
  const fs::path link = m_root / strClassEntry;
  fs::create_directories(link.parent_path());
  fs::create_symlink((m_root / strTarget).lexically_relative(link.parent_path()), link);
  return strTarget;
}

void FcSysfsTree::AddEthernet(const std::string& strName, const std::string& strMac, const std::string& strPci,
                              const NicLayout& nic) {
  const std::string strPciFolder = "devices/pci0000:00/" + strPci;
  // The device the net device sits on: the PCI function, or its virtio device.
  std::string strBusDevice = strPci;
  // strBusFolder is where net/ goes. It stays the PCI folder for a plain device and moves one
  // level down for virtio, while strPciFolder keeps meaning the PCI function in both cases.
  std::string strBusFolder = strPciFolder;
  std::string strPciDriver = nic.strDriver;
  if (nic.bVirtio) {
    strBusDevice = "virtio" + std::to_string(m_nNextVirtio++);
    strBusFolder = strPciFolder + "/" + strBusDevice;
    // From here nic.strDriver belongs to the virtio device only; the PCI function below it gets
    // this driver instead.
    strPciDriver = "virtio-pci";
    WriteFile(m_root / strBusFolder / "vendor", "0x1af4\n");
    WriteFile(m_root / strBusFolder / "device", "0x0001\n");
    fs::create_directories(m_root / "bus/virtio/drivers" / nic.strDriver);
    // Four levels up, one more than for the PCI driver link below, because the virtio folder sits
    // inside the PCI folder.
    fs::create_symlink(fs::path("../../../../bus/virtio/drivers") / nic.strDriver, m_root / strBusFolder / "driver");
  }
  WriteFile(m_root / strPciFolder / "vendor", nic.strVendor + "\n");
  WriteFile(m_root / strPciFolder / "device", nic.strDevice + "\n");
  WriteFile(m_root / strPciFolder / "revision", nic.strRevision + "\n");
  fs::create_directories(m_root / "bus/pci/drivers" / strPciDriver);
  // A second net device on the same PCI function comes through here again. The attribute files are
  // simply rewritten, but creating the link twice would throw.
  if (!fs::is_symlink(m_root / strPciFolder / "driver")) {
    fs::create_symlink(fs::path("../../../bus/pci/drivers") / strPciDriver, m_root / strPciFolder / "driver");
  }
  // For eth0 on 0000:05:00.0 this is devices/pci0000:00/0000:05:00.0/net/eth0; with virtio,
  // virtio0 comes before net.
  const std::string strFolder = strBusFolder + "/net/" + strName;
  WriteFile(m_root / strFolder / "address", strMac + "\n");
  WriteFile(m_root / strFolder / "addr_assign_type", "0\n");
  WriteFile(m_root / strFolder / "type", "1\n");
  WriteFile(m_root / strFolder / "operstate", "up\n");
  // As the kernel writes a link to an ancestor: "../../../0000:05:00.1".
  fs::create_symlink(fs::path("../../../") / strBusDevice, m_root / strFolder / "device");
  Link("class/net/" + strName, strFolder);
}

// AddController and AddVlan work on such a device as well, since they find a net device only
// through its class/net link.
void FcSysfsTree::AddVirtualEthernet(const std::string& strName, const std::string& strMac) {
  const std::string strFolder = "devices/virtual/net/" + strName;
  WriteFile(m_root / strFolder / "address", strMac + "\n");
  WriteFile(m_root / strFolder / "addr_assign_type", "1\n");  // random, as veth picks it
  WriteFile(m_root / strFolder / "type", "1\n");
  WriteFile(m_root / strFolder / "operstate", "down\n");
  Link("class/net/" + strName, strFolder);
}

void FcSysfsTree::RemoveNetDevice(const std::string& strName) {
  const fs::path link = m_root / "class/net" / strName;
  // The folder must be resolved while the link still exists; after the remove below, nothing here
  // would tell where it was. An unknown name throws at this point, before anything is deleted.
  const fs::path folder = fs::canonical(link);
  fs::remove(link);
  fs::remove_all(folder);
}

void FcSysfsTree::AddVlan(const std::string& strName, const std::string& strLower) {
  const std::string strFolder = "devices/virtual/net/" + strName;
  // The lower device must have been added before, otherwise canonical throws. Its address is read
  // once and copied, so a later change there does not reach the VLAN device.
  const auto lower = fs::canonical(m_root / "class/net" / strLower);
  std::ifstream in(lower / "address");
  std::string strMac;
  std::getline(in, strMac);
  WriteFile(m_root / strFolder / "address", strMac + "\n");
  WriteFile(m_root / strFolder / "addr_assign_type", "2\n");  // stolen from the lower device
  WriteFile(m_root / strFolder / "type", "1\n");
  // canonical needs the VLAN folder to exist, so the attribute files come first. Both sides are
  // resolved so that a root reached through a symlink still gives matching prefixes. For eth0.100
  // over eth0 the text is "../../../pci0000:00/0000:05:00.0/net/eth0".
  fs::create_symlink(lower.lexically_relative(fs::canonical(m_root / strFolder)),
                     m_root / strFolder / ("lower_" + strLower));
  fs::create_symlink(fs::canonical(m_root / strFolder).lexically_relative(lower), lower / ("upper_" + strName));
  Link("class/net/" + strName, strFolder);
}

int FcSysfsTree::AddController(const std::string& strNetDevice, const HostLayout& host,
                               const std::optional<FcfLayout>& fcf) {
  // Follows the class link to the real folder and turns it back into a path relative to the root,
  // the form that Link and m_hostFolders expect. Resolving the root too keeps a symlink in its own
  // path from spoiling the result.
  const std::string strNetFolder =
      fs::canonical(m_root / "class/net" / strNetDevice).lexically_relative(fs::canonical(m_root)).string();
  const std::string strCtlr = "ctlr_" + std::to_string(m_nNextCtlr++);
  const std::string strCtlrFolder = strNetFolder + "/" + strCtlr;
  WriteFile(m_root / strCtlrFolder / "mode", fcf ? "Fabric\n" : "VN2VN\n");
  WriteFile(m_root / strCtlrFolder / "enabled", "1\n");
  WriteFile(m_root / strCtlrFolder / "fcf_dev_loss_tmo", "1800\n");
  WriteFile(m_root / strCtlrFolder / "e_d_tov", "2000\n");
  WriteFile(m_root / strCtlrFolder / "r_a_tov", "4000\n");
  WriteFile(m_root / strCtlrFolder / "fip_vlan_responder", "0\n");
  for (const char* psz : {"link_fail", "vlink_fail", "miss_fka", "symb_err", "err_block", "fcs_error"}) {
    WriteFile(m_root / strCtlrFolder / "lesb" / psz, "0\n");
  }
  Link("bus/fcoe/devices/" + strCtlr, strCtlrFolder);
  // Physical, offload and vport hosts draw from this one counter, so with the default start the
  // first controller gets host5 and a vport made next gets host6.
  const int nHost = m_nNextHost++;
  AddHostFolders(strCtlrFolder + "/host" + std::to_string(nHost), nHost, host, false);
  if (fcf) AddFcf(strCtlrFolder, *fcf);
  return nHost;
}

// Only the two names and the VLAN come from the layout; the other attributes are the same for each
// FCF. Numbers run over the whole tree, not per controller, because bus/fcoe/devices holds them
// all side by side.
void FcSysfsTree::AddFcf(const std::string& strCtlrFolder, const FcfLayout& fcf) {
  const std::string strFcf = "fcf_" + std::to_string(m_nNextFcf++);
  const fs::path fcfFolder = m_root / strCtlrFolder / strFcf;
  WriteFile(fcfFolder / "fabric_name", WwnText(fcf.ullFabric) + "\n");
  WriteFile(fcfFolder / "switch_name", WwnText(fcf.ullSwitch) + "\n");
  WriteFile(fcfFolder / "fc_map", "0x0efc00\n");
  WriteFile(fcfFolder / "vfid", "1\n");
  WriteFile(fcfFolder / "mac", "00:05:1e:7a:fc:01\n");
  WriteFile(fcfFolder / "priority", "128\n");
  WriteFile(fcfFolder / "fka_period", "8\n");
  WriteFile(fcfFolder / "selected", "1\n");
  WriteFile(fcfFolder / "state", "Connected\n");
  WriteFile(fcfFolder / "dev_loss_tmo", "1800\n");
  WriteFile(fcfFolder / "vlan_id", std::to_string(fcf.nVlan) + "\n");
  Link("bus/fcoe/devices/" + strFcf, strCtlrFolder + "/" + strFcf);
}

// With the strPci given to AddEthernet, the host lands beside that function's net folder. The PCI
// folder is created if need be, but its vendor, device and driver entries come only from
// AddEthernet.
int FcSysfsTree::AddOffloadHost(const std::string& strPci, const HostLayout& host) {
  const int nHost = m_nNextHost++;
  AddHostFolders("devices/pci0000:00/" + strPci + "/host" + std::to_string(nHost), nHost, host, false);
  return nHost;
}

void FcSysfsTree::AddHostFolders(const std::string& strFolder, int nHost, const HostLayout& host, bool bVport) {
  const std::string strHost = "host" + std::to_string(nHost);
  // HostFolder reads this entry, and AddVport, AddTarget and RemoveVport depend on it to find
  // where a host sits.
  m_hostFolders[nHost] = strFolder;
  const fs::path scsi = m_root / strFolder / "scsi_host" / strHost;
  WriteFile(scsi / "proc_name", "fcoe\n");
  // Empty but present: KernelStandIn puts an inotify watch on this file, and a watch cannot be set
  // on a path that does not exist. The same goes for vport_create and vport_delete below.
  WriteFile(scsi / "scan", "");
  WriteFile(scsi / "unique_id", std::to_string(nHost) + "\n");
  Link("class/scsi_host/" + strHost, strFolder + "/scsi_host/" + strHost);

  const fs::path fc = m_root / strFolder / "fc_host" / strHost;
  WriteFile(fc / "node_name", WwnText(host.ullWwnn) + "\n");
  WriteFile(fc / "port_name", WwnText(host.ullWwpn) + "\n");
  WriteFile(fc / "port_id", Hex(host.dwFcId, 6) + "\n");
  WriteFile(fc / "port_type", bVport ? "NPIV VPORT\n" : "NPort (fabric via point-to-point)\n");
  WriteFile(fc / "port_state", host.strState + "\n");
  WriteFile(fc / "fabric_name", WwnText(host.ullFabric) + "\n");
  WriteFile(fc / "speed", "10 Gbit\n");
  WriteFile(fc / "supported_speeds", "1 Gbit, 10 Gbit\n");
  WriteFile(fc / "maxframe_size", "2112 bytes\n");
  WriteFile(fc / "supported_classes", "Class 3\n");
  const std::string strFc4 =
      "0x00 0x00 0x01 0x00 0x00 0x00 0x00 0x01 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 "
      "0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00\n";
  WriteFile(fc / "supported_fc4s", strFc4);
  WriteFile(fc / "active_fc4s", strFc4);
  WriteFile(fc / "symbolic_name", "fcoe v0.1 over eth0\n");
  WriteFile(fc / "tgtid_bind_type", "wwpn (World Wide Port Name)\n");
  WriteFile(fc / "dev_loss_tmo", "60\n");
  // Only a host that is not itself a vport can carry vports, so a reader can tell the two apart by
  // these files as well as by port_type.
  if (!bVport) {
    WriteFile(fc / "max_npiv_vports", std::to_string(host.nMaxVports) + "\n");
    WriteFile(fc / "npiv_vports_inuse", "0\n");
    WriteFile(fc / "vport_create", "");
    WriteFile(fc / "vport_delete", "");
  }
  if (host.bFdmi) {
    WriteFile(fc / "manufacturer", "Intel Corporation\n");
    WriteFile(fc / "model", "82599ES\n");
    WriteFile(fc / "model_description", "Intel 82599 10 Gigabit Network Connection\n");
    WriteFile(fc / "serial_number", "001B21AABBCC\n");
    WriteFile(fc / "hardware_version", "1\n");
    WriteFile(fc / "driver_version", "5.1.0-k\n");
    WriteFile(fc / "firmware_version", "0x800003e1\n");
    // optionrom_version is left out: the driver does not give one.
  }
  // libfc keeps these counters; the loop counters stay at -1 (not counted).
  const std::pair<const char*, std::uint64_t> stats[] = {
      {"seconds_since_last_reset", 3600},
      {"tx_frames", 120000},
      {"tx_words", 3000000},
      {"rx_frames", 110000},
      {"rx_words", 2750000},
      {"lip_count", ~0ull},
      {"nos_count", ~0ull},
      {"error_frames", 3},
      {"dumped_frames", ~0ull},
      {"link_failure_count", 1},
      {"loss_of_sync_count", 0},
      {"loss_of_signal_count", 0},
      {"prim_seq_protocol_err_count", ~0ull},
      {"invalid_tx_word_count", 2},
      {"invalid_crc_count", 4},
      {"fcp_input_requests", 900},
      {"fcp_output_requests", 800},
  };
  // Width 1 means no leading zeros: 3600 becomes "0xe10", and ~0ull becomes "0xffffffffffffffff",
  // which is -1 in 64 bits.
  for (const auto& [pszName, ullValue] : stats) WriteFile(fc / "statistics" / pszName, Hex(ullValue, 1) + "\n");
  WriteFile(fc / "statistics" / "reset_statistics", "");
  Link("class/fc_host/" + strHost, strFolder + "/fc_host/" + strHost);
}

int FcSysfsTree::AddVport(int nParent, std::uint64_t ullWwpn, std::uint64_t ullWwnn, std::uint32_t dwFcId,
                          const std::string& strState) {
  // Counted per parent from 0 and not given back by RemoveVport: after vport-5:0-0 is removed, the
  // next one on host 5 is vport-5:0-1.
  const int nNumber = m_nextVport[nParent]++;
  const std::string strVport = "vport-" + std::to_string(nParent) + ":0-" + std::to_string(nNumber);
  const std::string strFolder = HostFolder(nParent) + "/" + strVport;
  const fs::path attributes = m_root / strFolder / "fc_vports" / strVport;
  WriteFile(attributes / "node_name", WwnText(ullWwnn) + "\n");
  WriteFile(attributes / "roles", "FCP Initiator\n");
  WriteFile(attributes / "vport_state", strState + "\n");
  WriteFile(attributes / "vport_last_state", strState == "Active" ? "Initializing\n" : "Linkdown\n");
  WriteFile(attributes / "vport_type", "NPIV VPORT\n");
  WriteFile(attributes / "vport_id", std::to_string(nNumber) + "\n");
  WriteFile(attributes / "symbolic_name", "\n");
  WriteFile(attributes / "vport_delete", "");
  WriteFile(attributes / "vport_disable", "");
  Link("class/fc_vports/" + strVport, strFolder + "/fc_vports/" + strVport);

  const int nHost = m_nNextHost++;
  HostLayout host;
  host.ullWwpn = ullWwpn;
  host.ullWwnn = ullWwnn;
  // Eight digits in the port_id file, since Hex does not cut to six. A port in any state but
  // "Active" ignores dwFcId.
  host.dwFcId = strState == "Active" ? dwFcId : 0xffffffffu;
  host.strState = strState == "Active" ? "Online" : "Linkdown";
  host.bFdmi = false;
  AddHostFolders(strFolder + "/host" + std::to_string(nHost), nHost, host, true);
  // Must come before the count below, which is taken from this map: the first vport of a parent
  // then writes 1.
  m_vportParents[nHost] = nParent;
  const fs::path inUse = FcHost(nParent) / "npiv_vports_inuse";
  Set(inUse, std::to_string(VportHosts(nParent).size()) + "\n");
  // Written last: a reader that finds the name finds the whole port, as
  // the kernel's vport_create has made it before the write returns.
  WriteFile(attributes / "port_name", WwnText(ullWwpn) + "\n");
  return nHost;
}

bool FcSysfsTree::RemoveVport(int nParent, std::uint64_t ullWwpn) {
  // VportHosts returns a list of its own, so erasing from m_vportParents inside the loop does not
  // disturb the iteration.
  for (int nHost : VportHosts(nParent)) {
    std::ifstream in(FcHost(nHost) / "port_name");
    std::string strName;
    std::getline(in, strName);
    if (strName != WwnText(ullWwpn)) continue;
    // HostFolder ends in "vport-5:0-0/host6"; its parent is the vport folder, which holds both the
    // fc_vports attributes and the host.
    const fs::path vportFolder = m_root / fs::path(HostFolder(nHost)).parent_path();
    const std::string strVport = vportFolder.filename().string();
    const std::string strHost = "host" + std::to_string(nHost);
    for (const std::string& strLink :
         {"class/fc_vports/" + strVport, "class/fc_host/" + strHost, "class/scsi_host/" + strHost}) {
      // Links go first, so that no class entry points into a folder that has already left.
      fs::remove(m_root / strLink);
    }
    // Out of the tree in one step, as the kernel takes a device's folder away.
    const fs::path gone = m_root.parent_path() / (".removed-" + strVport + "-" + std::to_string(nHost));
    // remove_all deletes entry by entry, and a reader could meet a half-empty port. The rename
    // takes the whole folder out at once; its destination lies beside the root because a rename
    // cannot cross file systems.
    fs::rename(vportFolder, gone);
    fs::remove_all(gone);
    // Both entries go before the count below, so the number written no longer includes this port.
    m_vportParents.erase(nHost);
    m_hostFolders.erase(nHost);
    Set(FcHost(nParent) / "npiv_vports_inuse", std::to_string(VportHosts(nParent).size()) + "\n");
    return true;
  }
  return false;
}

void FcSysfsTree::AddTarget(int nHost, const TargetLayout& target) {
  // The same number names the remote port, its scsi_target_id and the target folder: the first one
  // on host 5 gives rport-5:0-0 and target5:0:0.
  const int nRport = m_nextRport[nHost]++;
  const std::string strRport = "rport-" + std::to_string(nHost) + ":0-" + std::to_string(nRport);
  const std::string strFolder = HostFolder(nHost) + "/" + strRport;
  const fs::path attributes = m_root / strFolder / "fc_remote_ports" / strRport;
  WriteFile(attributes / "node_name", WwnText(target.ullWwnn) + "\n");
  WriteFile(attributes / "port_name", WwnText(target.ullWwpn) + "\n");
  WriteFile(attributes / "port_id", Hex(target.dwFcId, 6) + "\n");
  WriteFile(attributes / "roles", target.strRoles + "\n");
  WriteFile(attributes / "port_state", "Online\n");
  WriteFile(attributes / "scsi_target_id", std::to_string(nRport) + "\n");
  WriteFile(attributes / "supported_classes", "Class 3\n");
  WriteFile(attributes / "maxframe_size", "2048 bytes\n");
  WriteFile(attributes / "dev_loss_tmo", "60\n");
  WriteFile(attributes / "fast_io_fail_tmo", "off\n");
  Link("class/fc_remote_ports/" + strRport, strFolder + "/fc_remote_ports/" + strRport);
  const std::string strTarget = "target" + std::to_string(nHost) + ":0:" + std::to_string(nRport);
  const std::string strTargetFolder = strFolder + "/" + strTarget;
  // Made explicitly so that a target without LUNs still has its folder, and AddLun can fill it
  // later.
  fs::create_directories(m_root / strTargetFolder);
  // Later targets do not replace the entry; AddLun keeps adding to the first one.
  if (!m_firstTarget.count(nHost)) m_firstTarget[nHost] = strTargetFolder;
  for (const LunLayout& lun : target.luns) AddLunFolder(strTargetFolder, nHost, nRport, lun, target.strVendor);
}

void FcSysfsTree::AddLun(int nHost, const LunLayout& lun) {
  // Throws std::out_of_range when the host has no target yet.
  const std::string strTargetFolder = m_firstTarget.at(nHost);
  // The target number is the part after the last colon: a folder ending in "target5:0:0" gives 0.
  const int nTarget = std::stoi(strTargetFolder.substr(strTargetFolder.rfind(':') + 1));
  AddLunFolder(strTargetFolder, nHost, nTarget, lun, "KAVEL");
}

void FcSysfsTree::AddLunFolder(const std::string& strTargetFolder, int nHost, int nTarget, const LunLayout& lun,
                               const std::string& strVendor) {
  // Host, channel, target and LUN: LUN 3 of the first target on host 5 is "5:0:0:3".
  const std::string strName =
      std::to_string(nHost) + ":0:" + std::to_string(nTarget) + ":" + std::to_string(lun.ullLun);
  const std::string strFolder = strTargetFolder + "/" + strName;
  const fs::path unit = m_root / strFolder;
  WriteFile(unit / "vendor", Padded(strVendor, 8));
  WriteFile(unit / "model", Padded(lun.strModel, 16));
  WriteFile(unit / "rev", "0001\n");
  WriteFile(unit / "type", "0\n");
  WriteFile(unit / "scsi_level", "7\n");
  WriteFile(unit / "state", "running\n");
  if (lun.bInquiryFile) WriteFile(unit / "inquiry", InquiryBytes(strVendor, lun.strModel));
  if (!lun.strSerial.empty()) {
    // Page header: page code 0x80 in byte 1 and the serial's length in byte 3, so an
    // eight-character serial gives 8. The length has one byte, which limits a serial to 255
    // characters. The character list keeps the zero bytes, where a plain literal would end at the
    // first.
    std::string page = {0x00, static_cast<char>(0x80), 0x00, static_cast<char>(lun.strSerial.size())};
    WriteFile(unit / "vpd_pg80", page + lun.strSerial);
  }
  Link("class/scsi_device/" + strName, strFolder + "/scsi_device/" + strName);
  Link("bus/scsi/devices/" + strName, strFolder);
  fs::create_directories(unit / "scsi_device" / strName);
  // Three levels up from scsi_device/<name> is the target folder, and the name leads back down to
  // the unit itself.
  fs::create_symlink(fs::path("../../../") / strName, unit / "scsi_device" / strName / "device");
  // One counter numbers both the sg and the sd device, so a LUN without a block device still uses
  // up a disk letter: sg0 with sda, sg1 alone, then sg2 with sdc.
  const int nDisk = m_nNextDisk++;
  const std::string strSg = "sg" + std::to_string(nDisk);
  fs::create_directories(unit / "scsi_generic" / strSg);
  WriteFile(unit / "scsi_generic" / strSg / "dev", "21:" + std::to_string(nDisk) + "\n");
  Link("class/scsi_generic/" + strSg, strFolder + "/scsi_generic/" + strSg);
  fs::create_directories(unit / "bsg" / strName);
  if (!lun.bBlock) return;
  std::string strDisk = "sd";
  // Letters are found from the last to the first, each inserted in front of the others. The - 1 is
  // there because "a" counts as a value in the leading places: 25 gives sdz, 26 gives sdaa, 27
  // gives sdab and 702 gives sdaaa.
  for (int n = nDisk;; n = n / 26 - 1) {
    strDisk.insert(2, 1, static_cast<char>('a' + n % 26));
    if (n < 26) break;
  }
  const fs::path block = unit / "block" / strDisk;
  // size counts 512-byte sectors whatever the logical block size is.
  WriteFile(block / "size", std::to_string(lun.ullBytes / 512) + "\n");
  // A LUN of 1 GiB with 4096-byte blocks shows 4096 here, while its size above stays 2097152.
  WriteFile(block / "queue" / "logical_block_size", std::to_string(lun.dwBlockSize) + "\n");
  WriteFile(block / "queue" / "physical_block_size", std::to_string(lun.dwBlockSize) + "\n");
  WriteFile(block / "ro", "0\n");
  Link("class/block/" + strDisk, strFolder + "/block/" + strDisk);
}

// Throws std::out_of_range for a number that was never given out or whose vport has been removed.
std::string FcSysfsTree::HostFolder(int nHost) const { return m_hostFolders.at(nHost); }

// In ascending host number, as the map is ordered; empty for a parent without vports. Removed
// ports are no longer listed.
std::vector<int> FcSysfsTree::VportHosts(int nParent) const {
  std::vector<int> hosts;
  for (const auto& [nHost, nOwner] : m_vportParents) {
    if (nOwner == nParent) hosts.push_back(nHost);
  }
  return hosts;
}

// -1 stands for a physical host as well as for an unknown or removed one.
int FcSysfsTree::VportParent(int nHost) const {
  const auto it = m_vportParents.find(nHost);
  return it == m_vportParents.end() ? -1 : it->second;
}

}  // namespace fcoetest::linux_tree
