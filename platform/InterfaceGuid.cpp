/*
 * Turns a device's hardware address into its interface GUID and finds the permanent address to use
 * for it. PermanentAddress prefers the sysfs texts, parsed by ParseHardwareAddress, and turns to
 * the kernel only if they give no usable address and the caller allows it.
 */
#include "platform/InterfaceGuid.h"

#include <cstdio>

namespace tov::platform {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsZero(const HardwareAddress& address) {
  for (std::uint8_t b : address) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace

std::optional<HardwareAddress> ParseHardwareAddress(const std::string& strText) {
  std::string str = strText;
  while (!str.empty() && (str.back() == '\n' || str.back() == ' ')) str.pop_back();
  // Six pairs of digits and five colons make 17 characters, which also keeps every index below in
  // range.
  if (str.size() != 17) return std::nullopt;
  HardwareAddress address{};
  for (size_t i = 0; i < address.size(); ++i) {
    const int nHigh = HexDigit(str[3 * i]);
    const int nLow = HexDigit(str[3 * i + 1]);
    if (nHigh < 0 || nLow < 0 || (i < 5 && str[3 * i + 2] != ':')) return std::nullopt;
    // For example, "1b" gives 1 * 16 + 11 = 27.
    address[i] = static_cast<std::uint8_t>(nHigh * 16 + nLow);
  }
  return address;
}

std::string InterfaceGuidOf(const HardwareAddress& address) {
  // The text takes 38 characters and a terminator, so 40 is enough.
  char sz[40];
  std::snprintf(sz, sizeof sz, "{6E657464-6576-8000-8000-%02X%02X%02X%02X%02X%02X}", address[0], address[1], address[2],
                address[3], address[4], address[5]);
  return sz;
}

std::optional<HardwareAddress> PermanentAddress(const std::string& strName, const std::optional<std::string>& address,
                                                const std::optional<std::string>& assignType, bool bAskKernel) {
  if (address && assignType && (*assignType == "0" || *assignType == "0\n")) {
    auto parsed = ParseHardwareAddress(*address);
    // An all-zero address names no device, so it falls through to the kernel as an unreadable one
    // does.
    if (parsed && !IsZero(*parsed)) return parsed;
  }
  return bAskKernel ? KernelPermanentAddress(strName) : std::nullopt;
}

}  // namespace tov::platform
