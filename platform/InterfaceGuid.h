// The interface GUID by which the Linux vendor library and the agent both
// name a network device: a UUID of version 8 (RFC 9562, layout of our own)
// whose first groups are fixed and whose last group is the device's
// permanent 48-bit hardware address, for example
// "{6E657464-6576-8000-8000-001B21AABBCC}" for 00:1B:21:AA:BB:CC. The
// permanent address survives renames, reboots and address changes, and no
// two devices share one, so the GUID needs no table on either side.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tov::platform {

using HardwareAddress = std::array<std::uint8_t, 6>;

// "00:1b:21:aa:bb:cc" (either letter case, a trailing line feed allowed).
std::optional<HardwareAddress> ParseHardwareAddress(const std::string& strText);

// "{6E657464-6576-8000-8000-XXXXXXXXXXXX}" with upper-case digits.
std::string InterfaceGuidOf(const HardwareAddress& address);

// The permanent address of the device strName from the texts of its sysfs
// attributes "address" and "addr_assign_type" (empty optional: unreadable).
// The address is permanent when the assign type is 0; otherwise, and only
// when bAskKernel is set, the kernel's own record of the permanent address
// is asked for (the ethtool request). Empty when neither gives one.
std::optional<HardwareAddress> PermanentAddress(const std::string& strName, const std::optional<std::string>& address,
                                                const std::optional<std::string>& assignType, bool bAskKernel);

// The kernel's permanent address of the device (ethtool request); empty when
// the device is unknown or has none.
std::optional<HardwareAddress> KernelPermanentAddress(const std::string& strName);

}  // namespace tov::platform
