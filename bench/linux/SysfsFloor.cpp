// sysfs-floor ROOT: the least a LUN listing of an FCoE host must do, as the
// floor the listings are measured against. It reads what `fcoeagent --json
// luns` shows of each LUN from the sysfs tree at ROOT, the kernel's layout,
// and prints one line per LUN: the local port's names, id, fabric and state;
// the remote port's names, id and roles; the unit's INQUIRY data and serial
// (vpd_pg80); its SCSI generic node; its block device, size and logical
// block size. Every attribute
// is read with one open and one read, every folder listed once, and nothing
// is kept: the line is printed as soon as it is read.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Read(const std::string& strPath) {
  char ab[4096];
  const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t n = read(fd, ab, sizeof ab);
  close(fd);
  std::string str(ab, n > 0 ? static_cast<size_t>(n) : 0);
  while (!str.empty() && (str.back() == '\n' || str.back() == ' ')) str.pop_back();
  return str;
}

std::vector<std::string> List(const std::string& strPath, const char* pszPrefix) {
  std::vector<std::string> names;
  DIR* pDir = opendir(strPath.c_str());
  if (pDir == nullptr) return names;
  const std::string strPrefix = pszPrefix;
  while (const dirent* pEntry = readdir(pDir)) {
    const std::string strName = pEntry->d_name;
    if (strName != "." && strName != ".." && strName.compare(0, strPrefix.size(), strPrefix) == 0) {
      names.push_back(strName);
    }
  }
  closedir(pDir);
  std::sort(names.begin(), names.end());
  return names;
}

// The printable part of INQUIRY data bytes [nAt, nAt + nWidth).
std::string Field(const std::string& strInquiry, size_t nAt, size_t nWidth) {
  std::string str = strInquiry.size() >= nAt + nWidth ? strInquiry.substr(nAt, nWidth) : std::string();
  while (!str.empty() && str.back() == ' ') str.pop_back();
  return str;
}

void PrintLun(const std::string& strPort, const std::string& strRemote, const std::string& strUnit,
              const std::string& strName) {
  const std::string strInquiry = Read(strUnit + "/inquiry");
  const std::string strSerial = Read(strUnit + "/vpd_pg80");
  // The SCSI generic node the unit is addressed through (the listing's
  // INQUIRY and READ CAPACITY go to it where the node can be opened).
  const std::vector<std::string> sg = List(strUnit + "/scsi_generic", "sg");
  std::string strBlock, strSize, strBlockSize;
  for (const std::string& strDisk : List(strUnit + "/block", "")) {
    strBlock = strDisk;
    strSize = Read(strUnit + "/block/" + strDisk + "/size");
    strBlockSize = Read(strUnit + "/block/" + strDisk + "/queue/logical_block_size");
  }
  std::printf("%s %s [%s] %s %s|%s|%s /dev/%s %s %s\n", strPort.c_str(), strRemote.c_str(), strName.c_str(),
              sg.empty() ? "-" : sg.front().c_str(), Field(strInquiry, 8, 8).c_str(), Field(strInquiry, 16, 16).c_str(),
              strSerial.size() > 4 ? strSerial.c_str() + 4 : "", strBlock.c_str(), strSize.c_str(),
              strBlockSize.c_str());
}

void PrintHost(const std::string& strRoot, const std::string& strHost) {
  const std::string strFc = strRoot + "/class/fc_host/" + strHost + "/";
  const std::string strPort = Read(strFc + "port_name") + " " + Read(strFc + "node_name") + " " +
                              Read(strFc + "port_id") + " " + Read(strFc + "fabric_name") + " " +
                              Read(strFc + "port_state");
  char szHost[PATH_MAX];
  if (realpath(strFc.c_str(), szHost) == nullptr) return;
  // <host folder>/fc_host/<host>
  const std::string strHostFolder = std::string(szHost) + "/../..";
  for (const std::string& strRport : List(strHostFolder, "rport-")) {
    const std::string strRportFolder = strHostFolder + "/" + strRport;
    const std::string strRp = strRportFolder + "/fc_remote_ports/" + strRport + "/";
    const std::string strRemote = Read(strRp + "port_name") + " " + Read(strRp + "node_name") + " " +
                                  Read(strRp + "port_id") + " " + Read(strRp + "roles") + " " +
                                  Read(strRp + "scsi_target_id");
    for (const std::string& strTarget : List(strRportFolder, "target")) {
      const std::string strTargetFolder = strRportFolder + "/" + strTarget;
      for (const std::string& strName : List(strTargetFolder, "")) {
        if (strName.find(':') == std::string::npos) continue;
        PrintLun(strPort, strRemote, strTargetFolder + "/" + strName, strName);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sysfs-floor ROOT\n");
    return 2;
  }
  const std::string strRoot = argv[1];
  for (const std::string& strHost : List(strRoot + "/class/fc_host", "host")) PrintHost(strRoot, strHost);
  return 0;
}
