// The kernel's permanent hardware address of a network device, through the
// ethtool request ETHTOOL_GPERMADDR (sysfs has no file for it).
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/InterfaceGuid.h"

namespace tov::platform {

std::optional<HardwareAddress> KernelPermanentAddress(const std::string& strName) {
  if (strName.empty() || strName.size() >= IFNAMSIZ) return std::nullopt;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // The request header is followed by room for the address.
  constexpr std::uint32_t kRoom = 32;
  alignas(ethtool_perm_addr) std::uint8_t abRequest[sizeof(ethtool_perm_addr) + kRoom] = {};
  auto* pRequest = reinterpret_cast<ethtool_perm_addr*>(abRequest);
  pRequest->cmd = ETHTOOL_GPERMADDR;
  pRequest->size = kRoom;
  ifreq ifr{};
  std::memcpy(ifr.ifr_name, strName.data(), strName.size());
  ifr.ifr_data = reinterpret_cast<char*>(abRequest);
  const bool bOk = ioctl(fd, SIOCETHTOOL, &ifr) == 0 && pRequest->size == 6;
  close(fd);
  if (!bOk) return std::nullopt;
  HardwareAddress address{};
  std::memcpy(address.data(), abRequest + sizeof(ethtool_perm_addr), address.size());
  for (std::uint8_t b : address) {
    if (b != 0) return address;
  }
  return std::nullopt;
}

}  // namespace tov::platform
