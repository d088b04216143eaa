// The PCI function a network device sits on. Its "device" link names the
// bus device right below it, which is the PCI function itself for most
// NICs but another device on the way for some (a virtio device between a
// virtio NIC and its PCI function); the link is resolved and its folders
// walked up until one is named like a PCI function.
#pragma once

#include <optional>
#include <string>

namespace tov::platform {

// "0000:05:00.1": domain, bus, device and function in hexadecimal.
bool IsPciFunctionName(const std::string& strName);

// What the "device" link of the network device folder resolves to; empty
// when there is no such link (veth, bridge, VLAN devices).
std::optional<std::string> ResolvedDeviceFolder(const std::string& strNetFolder);

// The resolved folder of the PCI function below the network device folder
// strNetFolder (".../class/net/eth0"); empty when the device has no
// "device" link or no PCI function above what it links.
std::optional<std::string> PciFunctionFolder(const std::string& strNetFolder);

}  // namespace tov::platform
