// A sysfs tree laid out as the kernel lays it out for software FCoE hosts
// (the fcoe driver over libfc and the FC transport class), for tests and
// benchmarks of the Linux edition. Real folders sit under devices/; the
// class/ and bus/ entries are relative links to them, as in /sys:
//
//   devices/pci0000:00/<pci>/net/<eth>                  Ethernet device
//   devices/pci0000:00/<pci>/virtioN/net/<eth>          the same behind a virtio device
//   devices/virtual/net/<eth>.<vid>                     VLAN device (lower_/upper_ links)
//   <netdev>/ctlr_N, <netdev>/ctlr_N/fcf_M               FCoE controller and FCF
//   ctlr_N/hostH/{scsi_host,fc_host}/hostH               the physical FC port
//   hostH/vport-H:0-V/{fc_vports/vport-H:0-V, hostJ}     an NPIV port and its host
//   hostX/rport-X:0-R/fc_remote_ports/rport-X:0-R        a remote port
//   rport-X:0-R/targetX:0:T/X:0:T:L/{block/sdY,scsi_generic/sgZ,bsg/X:0:T:L}
//
// Values are written in the kernel's forms ("0x%016llx" names, "0x%06x"
// port ids, "10 Gbit", "2112 bytes", block sizes in 512-byte sectors).
// Every class of this file is the only place in the tests that knows that
// layout; the library under test reads it on its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fcoetest::linux_tree {

struct LunLayout {
  std::uint64_t ullLun = 0;
  std::uint64_t ullBytes = 0;
  std::uint32_t dwBlockSize = 512;
  std::string strModel = "ArrayDisk";
  std::string strSerial;     // vpd_pg80; empty: no such attribute
  bool bInquiryFile = true;  // the binary "inquiry" attribute exists
  bool bBlock = true;        // a block device (sd) is bound
};

struct TargetLayout {
  std::uint64_t ullWwpn = 0;
  std::uint64_t ullWwnn = 0;
  std::uint32_t dwFcId = 0;
  std::string strVendor = "KAVEL";
  // LIO's tcm_fc port also logs in as an initiator: "FCP Target, FCP Initiator".
  std::string strRoles = "FCP Target";
  std::vector<LunLayout> luns;
};

struct HostLayout {
  std::uint64_t ullWwpn = 0;
  std::uint64_t ullWwnn = 0;
  std::uint32_t dwFcId = 0;
  std::uint64_t ullFabric = 0x100000051e7a0001ull;
  std::string strState = "Online";
  int nMaxVports = 4;
  bool bFdmi = true;  // manufacturer, model, ... (libfc fills them from the driver)
};

// The PCI function of an Ethernet device and its network driver. With
// bVirtio a virtio device (virtio-pci below it) sits between the two, and
// the driver is that of the virtio device.
struct NicLayout {
  std::string strVendor = "0x8086";
  std::string strDevice = "0x10fb";
  std::string strRevision = "0x01";
  std::string strDriver = "ixgbe";
  bool bVirtio = false;
};

struct FcfLayout {
  std::uint64_t ullFabric = 0x100000051e7a0001ull;
  std::uint64_t ullSwitch = 0x200000051e7afc01ull;
  int nVlan = 0;
};

class FcSysfsTree {
 public:
  // Creates root (and the empty class and bus folders).
  explicit FcSysfsTree(std::filesystem::path root);

  const std::filesystem::path& Root() const { return m_root; }
  // The number the next SCSI host gets (5 unless set: the kernel counts
  // from 0, but hosts of other drivers often come first).
  void SetNextHost(int nHost) { m_nNextHost = nHost; }

  // An Ethernet device on a PCI function (8086:10fb, driver ixgbe), with
  // its permanent address.
  void AddEthernet(const std::string& strName, const std::string& strMac, const std::string& strPci,
                   const NicLayout& nic = {});
  // An Ethernet device of no bus (veth, bridge, tap): devices/virtual/net,
  // without a "device" link.
  void AddVirtualEthernet(const std::string& strName, const std::string& strMac);
  // Unregisters a network device as the kernel does: its class entry and
  // its folder (with whatever sits in it) go.
  void RemoveNetDevice(const std::string& strName);
  // A VLAN device over strLower (its address is stolen from the lower device).
  void AddVlan(const std::string& strName, const std::string& strLower);
  // An FCoE controller on strNetDevice with one FCF (none: VN2VN mode, as
  // without a switch) and the physical host; returns the host number.
  int AddController(const std::string& strNetDevice, const HostLayout& host, const std::optional<FcfLayout>& fcf);
  // The FC host of a driver with FCoE offload (no FCoE controller), on the
  // PCI function strPci; returns the host number.
  int AddOffloadHost(const std::string& strPci, const HostLayout& host);
  // An NPIV port of host nParent, as vport_create makes it; its host number.
  // A state other than "Active" is a port the kernel could not log in: its
  // host is "Linkdown" with port id 0xffffffff.
  int AddVport(int nParent, std::uint64_t ullWwpn, std::uint64_t ullWwnn, std::uint32_t dwFcId,
               const std::string& strState = "Active");
  // Removes the vport of host nParent with the WWPN; false when there is none.
  bool RemoveVport(int nParent, std::uint64_t ullWwpn);
  // A remote port with the FCP target role below host nHost, and its LUNs.
  void AddTarget(int nHost, const TargetLayout& target);
  // Adds a LUN to the first target of host nHost (what a rescan finds).
  void AddLun(int nHost, const LunLayout& lun);

  // Folder of a host ("devices/.../hostH"), relative to the root.
  std::string HostFolder(int nHost) const;
  std::filesystem::path FcHost(int nHost) const { return m_root / ("class/fc_host/host" + std::to_string(nHost)); }
  std::filesystem::path ScsiHost(int nHost) const { return m_root / ("class/scsi_host/host" + std::to_string(nHost)); }
  // Writes (or, with no value, removes) one attribute file.
  void Set(const std::filesystem::path& file, const std::optional<std::string>& value);
  // Hosts of vports created so far, by parent host.
  std::vector<int> VportHosts(int nParent) const;
  int VportParent(int nHost) const;

 private:
  std::string Link(const std::string& strClassEntry, const std::string& strTarget);
  void AddHostFolders(const std::string& strFolder, int nHost, const HostLayout& host, bool bVport);
  void AddFcf(const std::string& strCtlrFolder, const FcfLayout& fcf);
  void AddLunFolder(const std::string& strTargetFolder, int nHost, int nTarget, const LunLayout& lun,
                    const std::string& strVendor);

  std::filesystem::path m_root;
  int m_nNextHost = 5;
  int m_nNextCtlr = 0;
  int m_nNextFcf = 0;
  int m_nNextDisk = 0;
  int m_nNextVirtio = 0;
  std::map<int, std::string> m_hostFolders;
  std::map<int, int> m_vportParents;         // vport host -> parent host
  std::map<int, int> m_nextVport;            // parent host -> next vport number
  std::map<int, int> m_nextRport;            // host -> next rport number
  std::map<int, std::string> m_firstTarget;  // host -> folder of its first SCSI target
};

// "2000001b21aabbcc" as the FC transport writes it: "0x2000001b21aabbcc".
std::string WwnText(std::uint64_t ullWwn);

}  // namespace fcoetest::linux_tree
