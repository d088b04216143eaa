// What the kernel shows about an adapter beyond the agent's record: the FC
// host of its port (supported speeds, port state, symbolic name), the
// firmware its SCSI host reports and the Ethernet device's driver. Read from
// sysfs (SYSFS_PATH, else /sys); anything missing is simply not known.
#pragma once

#include <string>
#include <vector>

struct SysfsLine {
  std::string strKey;      // for people, "Supported speeds"
  std::string strJsonKey;  // for programs, "supportedSpeeds"
  std::string strValue;
};

class SysfsDetails {
 public:
  // strPortWWN: "20:00:00:1B:21:AA:BB:CC"; strAdapter: the network device.
  SysfsDetails(const std::string& strAdapter, const std::string& strPortWWN);

  // In a fixed order, only those that were found.
  const std::vector<SysfsLine>& Lines() const { return m_vecLines; }

 private:
  void ReadFcHost(const std::string& strRoot, const std::string& strPortWWN);
  void ReadDriver(const std::string& strRoot, const std::string& strAdapter);
  void Add(const char* pszKey, const char* pszJsonKey, const std::string& strValue);

  std::vector<SysfsLine> m_vecLines;
};
