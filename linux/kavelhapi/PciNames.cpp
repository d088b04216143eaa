#include "linux/kavelhapi/PciNames.h"

// libpci's header declares no C linkage of its own.
extern "C" {
#include <pci/pci.h>
}

namespace kavel::linuxlib {
namespace {

// The database only: neither udev's hardware database nor DNS is asked,
// and an unknown id is no name rather than its number.
constexpr int kLookupFlags = PCI_LOOKUP_NO_NUMBERS | PCI_LOOKUP_NO_HWDB;

void IgnoreWarning(char*, ...) {}

}  // namespace

CPciNames::CPciNames() : m_pAccess(pci_alloc()) {
  // Name lookups need no access method, so the bus is never scanned
  // (pci_init is not called); a broken line of the list is not ours to report.
  if (m_pAccess != nullptr) m_pAccess->warning = IgnoreWarning;
}

CPciNames::~CPciNames() {
  if (m_pAccess != nullptr) pci_cleanup(m_pAccess);
}

std::string CPciNames::Vendor(std::uint16_t wVendor) {
  std::lock_guard lock(m_mutex);
  if (m_pAccess == nullptr) return {};
  char sz[256];
  const char* psz = pci_lookup_name(m_pAccess, sz, sizeof sz, PCI_LOOKUP_VENDOR | kLookupFlags, wVendor);
  return psz != nullptr ? psz : "";
}

std::string CPciNames::Device(std::uint16_t wVendor, std::uint16_t wDevice) {
  std::lock_guard lock(m_mutex);
  if (m_pAccess == nullptr) return {};
  char sz[256];
  const char* psz = pci_lookup_name(m_pAccess, sz, sizeof sz, PCI_LOOKUP_DEVICE | kLookupFlags, wVendor, wDevice);
  return psz != nullptr ? psz : "";
}

}  // namespace kavel::linuxlib
