// Names of PCI vendors and devices from Debian's PCI ID database (pci.ids,
// read through libpci), for adapters whose driver registers no FDMI
// attributes with the FC transport: the software FCoE initiator names no
// manufacturer or model, but the NIC's PCI ids do. Thread-safe: libpci's
// name list is loaded once and used under a mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

struct pci_access;

namespace kavel::linuxlib {

class CPciNames {
 public:
  CPciNames();
  ~CPciNames();
  CPciNames(const CPciNames&) = delete;
  CPciNames& operator=(const CPciNames&) = delete;

  // Empty when the database does not know the id (or cannot be read).
  std::string Vendor(std::uint16_t wVendor);
  std::string Device(std::uint16_t wVendor, std::uint16_t wDevice);

 private:
  std::mutex m_mutex;
  pci_access* m_pAccess;  // guarded by m_mutex
};

}  // namespace kavel::linuxlib
