// CTovFcoeTarget: one FCoE target seen through one port.
#pragma once

#include <memory>
#include <vector>

#include "FcoeAgent/TovFcoeFabricRecords.h"
#include "FcoeAgent/TovString.h"
#include "FcoeAgent/TovWinTypes.h"
#include "hbaapi/KavelVendorTypes.h"
#include "model/FcoeObject.h"

class CTovFcoeLUN;
class CTovFcpMapping;

// Built by its port from an entry of the adapter's target list. The record
// is filled once, from the entry and from INQUIRY answers of the target's
// LUN 0, and kept as a fixed cache value; the LUN list is a timed value
// rebuilt from the adapter's FCP target mapping at most every 10 ms. With
// the adapter's shared mapping (spFcpMapping) the target takes its entries
// from it; without, it reads the whole mapping itself.
//
// Thread-safety: any thread may call any operation; the cache takes m_cs.
class CTovFcoeTarget : public CTovFcoeObject {
 public:
  static constexpr std::uint32_t kKeyRecord = 14;
  static constexpr std::uint32_t kKeyLUNs = 21;
  static constexpr std::uint32_t kLUNsPeriodMs = 10;
  // Response and sense buffers of the SCSI commands the model objects send.
  static constexpr DWORD kScsiBufferBytes = 260;

  CTovFcoeTarget(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
                 HBA_HANDLE hAdapter, const CTovString& strFabricName, const CTovString& strPortWWN,
                 const KAVEL_TARGET_ENTRY& entry, std::shared_ptr<CTovFcpMapping> spFcpMapping = nullptr);
  // A target whose record ReadRecord has filled already.
  CTovFcoeTarget(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
                 HBA_HANDLE hAdapter, const CTovString& strFabricName, const CTovString& strPortWWN,
                 const KAVEL_TARGET_ENTRY& entry, std::shared_ptr<CTovFcpMapping> spFcpMapping,
                 TOV_FCOE_TARGET&& record);
  ~CTovFcoeTarget();

  bool Get(TOV_FCOE_TARGET& record);

  // Fills record for the target of entry seen through the port named by
  // strFabricName and strPortWWN: the entry's fields and the INQUIRY texts of
  // LUN 0. Every field is set, the strings in place. False when the library
  // no longer knows hAdapter: the record then says nothing of the target.
  static bool ReadRecord(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, const CTovString& strAdapterName,
                         const CTovString& strAdapterInfo, const CTovString& strFabricName,
                         const CTovString& strPortWWN, const KAVEL_TARGET_ENTRY& entry, TOV_FCOE_TARGET& record);
  // True when this target's record is exactly record.
  bool HasRecord(const TOV_FCOE_TARGET& record);
  // True when this target was built from entry, with handle hAdapter and
  // the shared mapping spFcpMapping: it may then stand for that entry.
  bool BuiltFrom(const KAVEL_TARGET_ENTRY& entry, HBA_HANDLE hAdapter,
                 const std::shared_ptr<CTovFcpMapping>& spFcpMapping) const;
  // Appends the target's LUNs.
  bool GetLUNs(std::vector<std::shared_ptr<CTovFcoeLUN>>& vecLUNs);

  // Reads the adapter's whole target list into vecEntries (emptied first):
  // one call with room for one entry, and a second one sized to the count
  // the library reports when that is more. False when the list cannot be read.
  static bool GetTargetsList_HBA(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, std::vector<KAVEL_TARGET_ENTRY>& vecEntries);
  // Bytes of a target list buffer for dwEntries entries (at least one).
  static constexpr size_t TargetListBytes(DWORD dwEntries) {
    return KAVEL_TARGET_LIST_BYTES(dwEntries == 0 ? 1 : dwEntries);
  }

  // Vendor and product identification from a standard INQUIRY and the serial
  // number from the unit serial number page of one logical unit. Each text
  // the unit does not return in full reads "Not available", and so do all
  // three when the LUN has no unit (peripheral qualifier 3). False, the
  // texts not all set, when an INQUIRY failed because the library no longer
  // knows hAdapter.
  static bool InquireTexts(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, const HBA_WWN& wwnTarget, HBA_UINT64 ullFcpLun,
                           CTovString& strVendorId, CTovString& strProductId, CTovString& strSerialNumber);
  // Product identification (bytes 16-31) of standard INQUIRY data as the
  // target pads it. False, strOut empty, when the answer ends before byte 32.
  static bool FormatInquiryProductId(const BYTE* pRspBuf, DWORD dwRspBufSize, CTovString& strOut);

  CTovString m_strFabricName;
  CTovString m_strPortWWN;

 private:
  void SetupRecord();
  void SetupCache();
  // Refresh of kKeyLUNs; pOwner is the target.
  static bool GetLUNs_HBA(void* pOwner, std::shared_ptr<void>& spValue);
  bool GetLUNs_Cache(std::vector<std::shared_ptr<CTovFcoeLUN>>& vecLUNs);

  // The LUN objects of the mapping entries that belong to record. A LUN of
  // pPrevious (the list being refreshed) whose record reads the same again
  // is kept instead of being built anew. Null when the library no longer
  // knows the handle.
  std::shared_ptr<std::vector<std::shared_ptr<CTovFcoeLUN>>> MakeLUNs(
      const TOV_FCOE_TARGET& record, const std::vector<HBA_FCPSCSIENTRY>& vecEntries,
      const std::vector<std::shared_ptr<CTovFcoeLUN>>* pPrevious);

  KAVEL_TARGET_ENTRY m_entry;
  std::shared_ptr<CTovFcpMapping> m_spFcpMapping;
};
