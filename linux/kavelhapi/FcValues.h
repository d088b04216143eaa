// The FC transport's attribute texts as SNIA values. Each function takes the
// text of one attribute (empty optional: the attribute is missing) and
// gives the SNIA value for it, or the SNIA "unknown" value when the text is
// missing or has a form the kernel does not write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hbaapi/KavelVendorTypes.h"

namespace kavel::linuxlib {

using Text = std::optional<std::string>;

// "0x2000001b21aabbcc" (port_name, node_name, fabric_name); all zero when unknown.
HBA_WWN WwnOf(const Text& text);
std::optional<std::uint64_t> HexOf(const Text& text);
// A decimal number ("8", "-1"); empty when the text is none.
std::optional<long long> DecimalOf(const Text& text);
// port_id "0x010203"; 0 when unknown.
HBA_UINT32 FcIdOf(const Text& text);
// speed "10 Gbit"; supported_speeds "1 Gbit, 10 Gbit" gives the OR of them.
HBA_PORTSPEED SpeedOf(const Text& text);
HBA_PORTSPEED SupportedSpeedsOf(const Text& text);
// port_state "Online", ...
HBA_PORTSTATE PortStateOf(const Text& text);
// port_type "NPort (fabric via point-to-point)", ...
HBA_PORTTYPE PortTypeOf(const Text& text);
// maxframe_size "2048 bytes"; 0 when unknown.
HBA_UINT32 FrameSizeOf(const Text& text);
// supported_classes "Class 2, Class 3": bit n set for class n.
HBA_COS ClassesOf(const Text& text);
// supported_fc4s / active_fc4s: 32 bytes written "0x00 0x00 0x01 ...".
HBA_FC4TYPES Fc4TypesOf(const Text& text);
// A statistics counter; -1 (not counted) when missing.
HBA_INT64 CounterOf(const Text& text);

std::uint64_t WwnValue(const HBA_WWN& wwn);
HBA_WWN WwnFromValue(std::uint64_t ullValue);
bool WwnEqual(const HBA_WWN& a, const HBA_WWN& b);
bool WwnIsZero(const HBA_WWN& wwn);

// The 8-byte FCP LUN structure of a Linux LUN number, in the order the
// kernel's int_to_scsilun writes it, as a 64-bit value whose first byte in
// memory is byte 0 of the structure.
HBA_UINT64 FcpLunOf(std::uint64_t ullLinuxLun);
// The inverse (scsilun_to_int).
std::uint64_t LinuxLunOf(HBA_UINT64 ullFcpLun);

// Copies str into a fixed text field, cut to fit and NUL-terminated.
template <size_t N>
void CopyText(char (&dst)[N], const std::string& str) {
  const size_t n = str.size() < N - 1 ? str.size() : N - 1;
  for (size_t i = 0; i < n; ++i) dst[i] = str[i];
  dst[n] = '\0';
}

}  // namespace kavel::linuxlib
