// CFairFloor: the floor that does the agent's work and no more. From the
// vendor calls the records need, it builds the same seven kinds of records
// the agent hands its host, with the exported CTovString, its built-in
// texts and its formatting, into the host's vectors. One straight pass per
// walk: no objects, no cache, no locks, one target list and one FCP mapping
// per adapter. WalkRecords.h compares its records with the agent's.
#pragma once

#include <string>
#include <vector>

#include "bench/walk/VendorBinding.h"
#include "bench/walk/WalkRecords.h"

namespace fcoebench {

class CFairFloor {
 public:
  CFairFloor() = default;
  CFairFloor(const CFairFloor&) = delete;
  CFairFloor& operator=(const CFairFloor&) = delete;

  // Binds the vendor library and pairs each of the agent's HBA records
  // (its first HBA enumeration) with the adapter of the same vendor name.
  // What those records take from outside the vendor library, the core
  // agent's adapter name and information, the PCI location (key store and
  // sysfs) and the link status (the DCB service), the floor takes from
  // them; everything else it builds itself on every walk. False with a
  // reason when the library does not load or an HBA names no adapter.
  bool Load(const std::vector<TOV_FCOE_HBA>& vecHostHBAs, std::string& strError);

  // One walk over the adapters in the agent's order, appending to the
  // host's vectors. Returns the vendor calls that did not succeed.
  unsigned Walk(WalkRecords& records);

 private:
  struct Adapter {
    HBA_HANDLE hAdapter = 0;
    TOV_FCOE_HBA host;  // the host-side fields, as the agent gave them
  };
  // The built-in texts and formats a walk uses, loaded once.
  struct Texts {
    CTovString strDescription, strNotAvailable, strPhysicalPort, strVirtualPort;
    CTovString strKindPhysical, strKindVirtual, strFabricName, strNpivFabricName;
    CTovString strVlanName, strVlanActive, strVlanInactive, strMiB, strGiB, strTiB, strBlockSize;
  };
  // One port of a fabric: its entry and its record's place.
  struct PortSeen {
    const KAVEL_PORT_ENTRY* pEntry = nullptr;
    size_t nRecord = 0;
  };

  void WalkAdapter(const Adapter& adapter, WalkRecords& records);
  void AddHBA(const Adapter& adapter, WalkRecords& records);
  void AddStatistics(const Adapter& adapter, WalkRecords& records);
  void AddVLANs(const Adapter& adapter, WalkRecords& records);
  // The fabrics and their ports; the ports in fabric order.
  void AddFabrics(const Adapter& adapter, WalkRecords& records, std::vector<PortSeen>& vecPorts);
  void AddFabric(const Adapter& adapter, const std::vector<KAVEL_PORT_ENTRY>& vecEntries, DWORD dwKind,
                 WalkRecords& records, std::vector<PortSeen>& vecPorts);
  void AddTargets(const Adapter& adapter, const std::vector<PortSeen>& vecPorts, WalkRecords& records);
  void AddLUNs(const Adapter& adapter, size_t nFirstTarget, WalkRecords& records);
  void AddLUN(const Adapter& adapter, const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry,
              WalkRecords& records);
  void Inquire(HBA_HANDLE hAdapter, const HBA_WWN& wwnTarget, HBA_UINT64 ullFcpLun, CTovString& strVendorId,
               CTovString& strProductId, CTovString& strSerialNumber);
  void ReadCapacity(HBA_HANDLE hAdapter, const HBA_WWN& wwnLocalPort, const HBA_FCPSCSIENTRY& entry, TOV_FCOE_LUN& lun);

  CVendorBinding m_vendor;
  std::vector<Adapter> m_vecAdapters;
  Texts m_texts;
  unsigned m_nFailed = 0;
  // Scratch of one adapter's walk, kept for the next.
  std::vector<unsigned char> m_buffer;
  std::vector<KAVEL_PORT_ENTRY> m_vecPortEntries;
  std::vector<KAVEL_TARGET_ENTRY> m_vecTargetEntries;
  std::vector<HBA_WWN> m_vecTargetPorts;  // of the adapter's target records, in their order
  std::vector<HBA_FCPSCSIENTRY> m_vecMapping;
  std::vector<std::pair<std::pair<DWORD, std::uint64_t>, size_t>> m_vecByTarget;
};

}  // namespace fcoebench
