// Network devices from sysfs: <SYSFS_PATH or /sys>/class/net/<name>, whose
// "device" link leads to the device's PCI function (a folder named like
// "0000:05:00.1"), directly or through a bus device in between.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/Environment.h"
#include "platform/InterfaceGuid.h"
#include "platform/KeptForProcess.h"
#include "platform/NetDevices.h"
#include "platform/PciFunction.h"

namespace tov::platform {
namespace {

std::string SysfsRoot() {
  std::string strRoot = EnvironmentSetting("SYSFS_PATH");
  if (strRoot.empty()) strRoot = "/sys";
  while (strRoot.size() > 1 && strRoot.back() == '/') strRoot.pop_back();
  return strRoot;
}

std::string ClassFolder() { return SysfsRoot() + "/class/net"; }

// One open and one read; empty when the attribute cannot be read.
std::optional<std::string> ReadAttribute(const std::string& strPath) {
  const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char sz[256];
  const ssize_t nRead = read(fd, sz, sizeof sz);
  close(fd);
  if (nRead < 0) return std::nullopt;
  return std::string(sz, static_cast<size_t>(nRead));
}

// Device names come from readdir of the class folder, but a caller may pass
// any text: refuse names that would leave that folder.
bool IsPlainName(const std::string& strName) {
  return !strName.empty() && strName != "." && strName != ".." && strName.find('/') == std::string::npos;
}

class PosixNetDevices final : public NetDevices {
 public:
  bool List(std::vector<std::string>& vecNames) override {
    vecNames.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(ClassFolder().c_str()), closedir);
    if (!dir) return false;
    while (const dirent* pEntry = readdir(dir.get())) {
      const std::string strName = pEntry->d_name;
      if (IsPlainName(strName)) vecNames.push_back(strName);
    }
    std::sort(vecNames.begin(), vecNames.end());
    return true;
  }

  bool GetPciAddress(const std::string& strName, PciAddress& address) override {
    address = PciAddress();
    if (!IsPlainName(strName)) return false;
    const std::string strFolder = ClassFolder() + "/" + strName;
    // Without a PCI function on the way up, the linked device's own name is
    // read, so that a malformed PCI name still gives what can be read of it.
    auto folder = PciFunctionFolder(strFolder);
    if (!folder) folder = ResolvedDeviceFolder(strFolder);
    if (!folder) return false;
    address = ParsePciAddress(folder->substr(folder->rfind('/') + 1));
    return true;
  }

  bool GetInterfaceGuid(const std::string& strName, std::string& strGuid) override {
    strGuid.clear();
    if (!IsPlainName(strName)) return false;
    const std::string strFolder = ClassFolder() + "/" + strName + "/";
    // The kernel is asked only about the machine's own devices, never about
    // a device of a tree that SYSFS_PATH names.
    const auto address = PermanentAddress(strName, ReadAttribute(strFolder + "address"),
                                          ReadAttribute(strFolder + "addr_assign_type"), SysfsRoot() == "/sys");
    if (!address) return false;
    strGuid = InterfaceGuidOf(*address);
    return true;
  }
};

}  // namespace

NetDevices& GetNetDevices() {
  static auto* pDevices = KeptForProcess(new PosixNetDevices());
  return *pDevices;
}

}  // namespace tov::platform
