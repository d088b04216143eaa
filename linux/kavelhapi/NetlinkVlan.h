// The VLAN id of a VLAN device, asked of the kernel: sysfs shows no such
// file, and an FCoE controller without an FCF (VN2VN) names no VLAN of its
// own, so its VLAN is that of the device it runs on. One RTM_GETLINK
// request by name on a NETLINK_ROUTE socket of the caller's network
// namespace; its IFLA_LINKINFO holds the kind "vlan" and IFLA_VLAN_ID.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavel::linuxlib {

// Empty when the device is no VLAN device, is unknown, or the kernel does
// not answer within a second.
std::optional<std::uint16_t> NetlinkVlanId(const std::string& strDevice);

}  // namespace kavel::linuxlib
