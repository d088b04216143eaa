// CTovFcoeVLAN: one VLAN on which an adapter found FCoE service.
#pragma once

#include <cstdint>
#include <vector>

#include "FcoeAgent/TovFcoeHbaRecords.h"
#include "FcoeAgent/TovString.h"
#include "hbaapi/KavelVendorTypes.h"
#include "model/FcoeObject.h"

// Built from one entry of the adapter's VLAN list; its record is filled once
// and kept as a fixed cache value, so the object never calls the vendor
// library. Thread-safety: any thread may call Get; the cache takes m_cs.
class CTovFcoeVLAN : public CTovFcoeObject {
 public:
  static constexpr std::uint32_t kKeyRecord = 15;
  // Period of the record's first registration, replaced at once by the
  // fixed record.
  static constexpr std::uint32_t kRecordPeriodMs = 10000;

  // pHBAAPI is not owned and must outlive the object.
  CTovFcoeVLAN(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
               HBA_HANDLE hAdapter, KAVEL_VLAN_ENTRY dwEntry);
  ~CTovFcoeVLAN();

  bool Get(TOV_FCOE_VLAN& record);

  // Reads the adapter's whole VLAN list into vecEntries (emptied first): one
  // call with room for one entry, a second one sized to the count the library
  // reports when that is more. Entries that hold no VLAN id (0, or above
  // 4094) are left out. False when the list cannot be read.
  static bool GetVlansList_HBA(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, std::vector<KAVEL_VLAN_ENTRY>& vecEntries);

  // Builds the record of one VLAN list entry.
  static TOV_FCOE_VLAN MakeRecord(KAVEL_VLAN_ENTRY dwEntry, const CTovString& strAdapterName,
                                  const CTovString& strAdapterInfo);

  std::uint16_t m_wVlanId = 0;

 private:
  void SetupCache();
  void SetupVLAN(KAVEL_VLAN_ENTRY dwEntry);
};
