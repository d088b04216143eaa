/*
 * Splits a PCI bus name at its two colons and reads the parts as bounded hexadecimal, so that a
 * wrong shape or bad domain invalidates everything, while bus and slot then pass or fail
 * independently.
 */
#include "platform/NetDevices.h"

#include <cstddef>

namespace tov::platform {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads all of str as a hexadecimal number of 1 to nMaxDigits digits.
bool ReadHex(const std::string& str, size_t nMaxDigits, std::uint32_t& dwValue) {
  // Callers pass at most 8 digits, which just fit 32 bits; after a bad digit dwValue holds a
  // partial value, so it is used only on success.
  if (str.empty() || str.size() > nMaxDigits) return false;
  dwValue = 0;
  for (char c : str) {
    const int nDigit = HexValue(c);
    if (nDigit < 0) return false;
    dwValue = dwValue * 16 + static_cast<std::uint32_t>(nDigit);
  }
  return true;
}

}  // namespace

PciAddress ParsePciAddress(const std::string& strBusName) {
  PciAddress address;
  const size_t nFirst = strBusName.find(':');
  const size_t nSecond = nFirst == std::string::npos ? std::string::npos : strBusName.find(':', nFirst + 1);
  if (nSecond == std::string::npos || strBusName.find(':', nSecond + 1) != std::string::npos) {
    return address;
  }
  std::uint32_t dwDomain = 0;
  if (!ReadHex(strBusName.substr(0, nFirst), 8, dwDomain)) {
    return address;
  }
  std::uint32_t dwBus = 0;
  if (ReadHex(strBusName.substr(nFirst + 1, nSecond - nFirst - 1), 2, dwBus)) {
    address.bBusValid = true;
    address.dwBus = dwBus;
  }
  const std::string strSlot = strBusName.substr(nSecond + 1);
  const size_t nDot = strSlot.find('.');
  std::uint32_t dwDevice = 0;
  std::uint32_t dwFunction = 0;
  // Both halves must pass before anything is stored: "1f.7" gives device 31, function 7, while
  // "20.0" fails because 32 exceeds 31.
  if (nDot != std::string::npos && ReadHex(strSlot.substr(0, nDot), 2, dwDevice) && dwDevice <= 31 &&
      ReadHex(strSlot.substr(nDot + 1), 1, dwFunction) && dwFunction <= 7) {
    address.bSlotValid = true;
    address.dwDevice = dwDevice;
    address.dwFunction = dwFunction;
  }
  return address;
}

}  // namespace tov::platform
