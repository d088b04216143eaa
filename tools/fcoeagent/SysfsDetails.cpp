#include "tools/fcoeagent/SysfsDetails.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/Environment.h"

namespace fs = std::filesystem;

namespace {

// The first line of an attribute file; empty when it cannot be read.
std::string ReadAttribute(const fs::path& path) {
  std::ifstream file(path);
  std::string strLine;
  std::getline(file, strLine);
  while (!strLine.empty() && std::isspace(static_cast<unsigned char>(strLine.back()))) strLine.pop_back();
  return strLine;
}

// "20:00:00:1B:21:AA:BB:CC" and the kernel's "0x2000001b21aabbcc" alike.
std::string WwnDigits(const std::string& strText) {
  std::string strDigits;
  const size_t nStart = strText.rfind("0x", 0) == 0 ? 2 : 0;
  for (size_t i = nStart; i < strText.size(); ++i) {
    if (std::isxdigit(static_cast<unsigned char>(strText[i]))) {
      strDigits += static_cast<char>(std::tolower(static_cast<unsigned char>(strText[i])));
    }
  }
  return strDigits;
}

}  // namespace

SysfsDetails::SysfsDetails(const std::string& strAdapter, const std::string& strPortWWN) {
  std::string strRoot = tov::platform::EnvironmentSetting("SYSFS_PATH");
  if (strRoot.empty()) strRoot = "/sys";
  ReadFcHost(strRoot, strPortWWN);
  ReadDriver(strRoot, strAdapter);
}

void SysfsDetails::Add(const char* pszKey, const char* pszJsonKey, const std::string& strValue) {
  if (!strValue.empty() && strValue != "unknown") m_vecLines.push_back({pszKey, pszJsonKey, strValue});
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
  const std::string strVersion = ReadAttribute(fs::path(strRoot) / "module" / strDriver / "version");
  Add("Driver", "driver", strDriver + (strVersion.empty() ? "" : " " + strVersion));
}
