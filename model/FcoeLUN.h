// CTovFcoeLUN: one SCSI logical unit of a target.
#pragma once

#include <vector>

#include "FcoeAgent/TovFcoeFabricRecords.h"
#include "FcoeAgent/TovString.h"
#include "hbaapi/KavelVendorTypes.h"
#include "model/FcoeObject.h"

// Built by its target from an entry of the adapter's FCP target mapping.
// The record, with the unit's capacity (READ CAPACITY) and INQUIRY texts, is
// filled once at construction and kept as a fixed cache value.
//
// Thread-safety: any thread may call any operation; the cache takes m_cs.
class CTovFcoeLUN : public CTovFcoeObject {
 public:
  static constexpr std::uint32_t kKeyRecord = 16;

  // target is the record of the unit's target: it gives the fabric name and
  // the local port the commands are sent through.
  CTovFcoeLUN(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
              HBA_HANDLE hAdapter, const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry);
  // A LUN of entry whose record ReadRecord has filled already.
  CTovFcoeLUN(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
              HBA_HANDLE hAdapter, const HBA_FCPSCSIENTRY& entry, TOV_FCOE_LUN&& record);
  ~CTovFcoeLUN();

  bool Get(TOV_FCOE_LUN& record);

  // Fills record for the unit of entry, seen through target: ReadAnswers,
  // then CompleteRecord. The strings are assigned in place, so a record
  // filled again and again keeps their buffers.
  static void ReadRecord(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, const CTovString& strAdapterName,
                         const CTovString& strAdapterInfo, const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry,
                         TOV_FCOE_LUN& record);
  // What the unit itself answers: capacity and block size (both 0 when
  // they cannot be read, READ CAPACITY), the OS device name and the INQUIRY
  // texts. Only these fields of record are set. False, the answers not all
  // set, when a command failed because the library no longer knows hAdapter.
  static bool ReadAnswers(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, const TOV_FCOE_TARGET& target,
                          const HBA_FCPSCSIENTRY& entry, TOV_FCOE_LUN& record);
  // Every other field: those that follow from the entry, the target's
  // record, the adapter's names and the numbers ReadAnswers set.
  static void CompleteRecord(const CTovString& strAdapterName, const CTovString& strAdapterInfo,
                             const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry, TOV_FCOE_LUN& record);
  // True when this LUN was built on hAdapter from an entry naming the same
  // unit at the same SCSI address as entry, and its record holds the answers
  // ReadAnswers just put into answers. Built for the same target, its record
  // is then the one ReadRecord would give.
  bool StandsFor(const HBA_FCPSCSIENTRY& entry, HBA_HANDLE hAdapter, const TOV_FCOE_LUN& answers);

  // Reads the adapter's whole FCP target mapping into vecEntries (emptied
  // first): one call with room for one entry, and a second one sized to the
  // count the library reports when that is more. False when it cannot be read.
  static bool GetLUNSList_HBA(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, std::vector<HBA_FCPSCSIENTRY>& vecEntries);
  // Bytes of a mapping buffer for dwEntries entries (at least one).
  static constexpr size_t MappingBytes(DWORD dwEntries) {
    return sizeof(HBA_FCPTARGETMAPPING) + (dwEntries > 1 ? dwEntries - 1 : 0) * sizeof(HBA_FCPSCSIENTRY);
  }
  // True when the mapping entry is a unit of the target: same SCSI bus and
  // target numbers and FC address, and the same port WWN text in any case.
  static bool BelongsTo(const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry);
  // True when the entry names the target by FC address and port WWN, whatever
  // its SCSI bus and target numbers.
  static bool NamesTarget(const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry);

  // "64.00 MiB" (below 2^30 bytes), "8.00 GiB" (below 2^40), "3.00 TiB".
  static CTovString FormatCapacity(ULONGLONG ullBytes);
  static void FormatCapacity(ULONGLONG ullBytes, CTovString& strOut);
  // The LUN number: decimal for peripheral and flat addressing, else the
  // eight bytes in hexadecimal.
  static CTovString FormatLUNNumber(HBA_UINT64 ullFcpLun);
  static void FormatLUNNumber(HBA_UINT64 ullFcpLun, CTovString& strOut);

 private:
  void SetupRecord(const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry);
  // Capacity and block size through READ CAPACITY(10), then (16) when the
  // unit is too large for (10). Both are 0 when they cannot be read; false
  // when a command failed because the library no longer knows hAdapter.
  static bool ReadCapacity(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, const HBA_WWN& wwnLocalPort,
                           const HBA_FCPSCSIENTRY& entry, TOV_FCOE_LUN& record);

  void KeepSource(const HBA_FCPSCSIENTRY& entry);

  // What the LUN was built from, fixed for its life: the entry's unit and
  // SCSI address (its OS device name is in the record).
  HBA_UINT64 m_ullFcpLun = 0;
  HBA_UINT32 m_dwFcId = 0;
  HBA_WWN m_wwnNode{};
  HBA_WWN m_wwnPort{};
  HBA_UINT32 m_dwScsiBus = 0;
  HBA_UINT32 m_dwScsiTarget = 0;
  HBA_UINT32 m_dwScsiOSLun = 0;
};
