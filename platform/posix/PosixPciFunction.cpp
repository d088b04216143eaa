#include <limits.h>
#include <stdlib.h>

#include <cctype>
#include <memory>

#include "platform/PciFunction.h"

namespace tov::platform {
namespace {

bool HexDigits(const std::string& str, size_t nAt, size_t nCount) {
  if (nAt + nCount > str.size()) return false;
  for (size_t i = nAt; i < nAt + nCount; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(str[i]))) return false;
  }
  return true;
}

}  // namespace

bool IsPciFunctionName(const std::string& strName) {
  // DDDD:BB:DD.F
  return strName.size() == 12 && HexDigits(strName, 0, 4) && strName[4] == ':' && HexDigits(strName, 5, 2) &&
         strName[7] == ':' && HexDigits(strName, 8, 2) && strName[10] == '.' && HexDigits(strName, 11, 1);
}

std::optional<std::string> ResolvedDeviceFolder(const std::string& strNetFolder) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath((strNetFolder + "/device").c_str(), nullptr), free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::optional<std::string> PciFunctionFolder(const std::string& strNetFolder) {
  const auto resolved = ResolvedDeviceFolder(strNetFolder);
  if (!resolved) return std::nullopt;
  std::string strPath = *resolved;
  // Up to the PCI host bridge ("pci0000:00") at most: a device outside the
  // PCI hierarchy has no PCI function at all.
  while (strPath.size() > 1) {
    const size_t nSlash = strPath.rfind('/');
    const std::string strName = strPath.substr(nSlash + 1);
    if (IsPciFunctionName(strName)) return strPath;
    if (strName.rfind("pci", 0) == 0 || nSlash == 0 || nSlash == std::string::npos) break;
    strPath.resize(nSlash);
  }
  return std::nullopt;
}

}  // namespace tov::platform
