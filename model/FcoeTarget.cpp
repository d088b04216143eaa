#include "model/FcoeTarget.h"

#include <cstring>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "hbaapi/HBAAPIInt.h"
#include "model/DataUtil.h"
#include "model/FcoeLUN.h"
#include "model/FcpMapping.h"
#include "model/ObjectReuse.h"
#include "model/VendorListReader.h"

namespace {

constexpr unsigned int kTextNotAvailable = 1152;
// With EVPD set, the page code selects a vital product data page, and page 0x80 carries the unit
// serial number. With EVPD 0 and page 0 the same command returns the standard data, which holds
// vendor and product.
constexpr HBA_UINT8 kEvpd = 1;
constexpr HBA_UINT32 kUnitSerialNumberPage = 0x80;
// Standard INQUIRY data: ADDITIONAL LENGTH, and the product identification.
constexpr DWORD kInquiryAdditionalLength = 4;
// The length byte at offset 4 counts only the bytes after it, so a whole answer is 5 bytes longer
// than that value.
constexpr DWORD kInquiryHeaderBytes = 5;
constexpr DWORD kProductIdFirst = 16;
constexpr DWORD kProductIdBytes = 16;
// Peripheral qualifier (bits 7-5 of byte 0) of a LUN with no unit behind it.
constexpr BYTE kQualifierNoUnit = 3;

using LUNList = std::vector<std::shared_ptr<CTovFcoeLUN>>;

// The sizes come from 4 bytes ahead of the entries and 44 for each entry: 4 + 44 = 48, and 4 + 5 *
// 44 = 224. The vendor library fills the buffer by this layout, so a changed entry or packing must
// stop the build here.
static_assert(CTovFcoeTarget::TargetListBytes(1) == 48);
static_assert(CTovFcoeTarget::TargetListBytes(5) == 224);

// One INQUIRY; false when it fails or returns nothing to read. bHandleLost
// is set when it failed because the library no longer knows the handle.
bool Inquire(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, const HBA_WWN& wwnTarget, HBA_UINT64 ullFcpLun, HBA_UINT8 bEvpd,
             HBA_UINT32 dwPage, BYTE (&abRsp)[CTovFcoeTarget::kScsiBufferBytes], bool& bHandleLost) {
  BYTE abSense[CTovFcoeTarget::kScsiBufferBytes] = {};
  std::memset(abRsp, 0, sizeof abRsp);
  const std::uint64_t ullRefused = CHBAAPIInt::InvalidHandleAnswers();
  const bool bRead = pHBAAPI != nullptr && pHBAAPI->RetrieveSCSIInfo(hAdapter, wwnTarget, ullFcpLun, bEvpd, dwPage,
                                                                     abRsp, sizeof abRsp, abSense, sizeof abSense);
  bHandleLost = !bRead && CHBAAPIInt::InvalidHandleAnswers() != ullRefused;
  return bRead;
}

// A unit the mapping gives to this target under another SCSI address is
// left out of its list; this line says so.
void TraceOtherScsiAddress(const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry) {
  const CTovString strLUN = CTovFcoeLUN::FormatLUNNumber(entry.FcpId.FcpLun);
  g_TovDebug.Print(L"GetLUNs_HBA() skipped LUN %s of target %s: its SCSI address %u:%u is not the target's %u:%u",
                   static_cast<const wchar_t*>(strLUN), static_cast<const wchar_t*>(target.strPortWWN),
                   static_cast<unsigned int>(entry.ScsiId.ScsiBusNumber),
                   static_cast<unsigned int>(entry.ScsiId.ScsiTargetNumber),
                   static_cast<unsigned int>(target.dwScsiBus), static_cast<unsigned int>(target.dwScsiTarget));
}

// A field added to the record changes its size: it must then be added to
// the comparison below as well.
static_assert(sizeof(TOV_FCOE_TARGET) == 9 * sizeof(CTovString) + 6 * sizeof(DWORD) + 8,
              "compare every field of TOV_FCOE_TARGET");

bool SameRecord(const TOV_FCOE_TARGET& a, const TOV_FCOE_TARGET& b) {
  // The numbers are compared first, so most of the string work is skipped when one of them
  // differs. The WWN is a raw array, which std::tie would compare by address, hence the memcmp.
  return std::tie(a.dwFcId, a.dwScsiBus, a.dwScsiTarget, a.dwPortType, a.dwValue, a.dwLUNCount) ==
             std::tie(b.dwFcId, b.dwScsiBus, b.dwScsiTarget, b.dwPortType, b.dwValue, b.dwLUNCount) &&
         std::memcmp(a.abLocalPortWWN, b.abLocalPortWWN, sizeof a.abLocalPortWWN) == 0 &&
         std::tie(a.strNodeWWN, a.strPortWWN, a.strAdapterName, a.strAdapterInfo, a.strFabricName, a.strLocalPortWWN,
                  a.strVendorId, a.strProductId, a.strSerialNumber) ==
             std::tie(b.strNodeWWN, b.strPortWWN, b.strAdapterName, b.strAdapterInfo, b.strFabricName,
                      b.strLocalPortWWN, b.strVendorId, b.strProductId, b.strSerialNumber);
}

}  // namespace

CTovFcoeTarget::CTovFcoeTarget(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
                               HBA_HANDLE hAdapter, const CTovString& strFabricName, const CTovString& strPortWWN,
                               const KAVEL_TARGET_ENTRY& entry, std::shared_ptr<CTovFcpMapping> spFcpMapping)
    : CTovFcoeObject(pHBAAPI, strAdapterName, strAdapterInfo, hAdapter),
      m_strFabricName(strFabricName),
      m_strPortWWN(strPortWWN),
      m_entry(entry),
      m_spFcpMapping(std::move(spFcpMapping)) {
  CTovTraceScope scope(L"CTovFcoeTarget::CTovFcoeTarget");
  std::lock_guard lock(m_cs);
  // Sends INQUIRY commands, so this constructor waits for the target. A failed command does not
  // fail the construction: the texts concerned get their replacement and the record is still
  // registered.
  SetupRecord();
  SetupCache();
}

CTovFcoeTarget::CTovFcoeTarget(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
                               HBA_HANDLE hAdapter, const CTovString& strFabricName, const CTovString& strPortWWN,
                               const KAVEL_TARGET_ENTRY& entry, std::shared_ptr<CTovFcpMapping> spFcpMapping,
                               TOV_FCOE_TARGET&& record)
    : CTovFcoeObject(pHBAAPI, strAdapterName, strAdapterInfo, hAdapter),
      m_strFabricName(strFabricName),
      m_strPortWWN(strPortWWN),
      m_entry(entry),
      m_spFcpMapping(std::move(spFcpMapping)) {
  CTovTraceScope scope(L"CTovFcoeTarget::CTovFcoeTarget");
  std::lock_guard lock(m_cs);
  // No command is sent here. The record is taken as it is, without a check against entry or the
  // names, so the caller must have filled it from the same ones. Its own variable is left
  // moved-from and must be filled again before it is read.
  m_spCache->RegisterValue(kKeyRecord, std::make_shared<TOV_FCOE_TARGET>(std::move(record)));
  SetupCache();
}

CTovFcoeTarget::~CTovFcoeTarget() { CTovTraceScope scope(L"CTovFcoeTarget::~CTovFcoeTarget"); }

void CTovFcoeTarget::SetupRecord() {
  auto spRecord = std::make_shared<TOV_FCOE_TARGET>();
  // The constructor has no refresh that could fail and be repeated, so a
  // target built through it keeps what its LUN 0 answered.
  static_cast<void>(ReadRecord(m_pHBAAPI, m_hAdapter, m_strName, m_strAdapterInfo, m_strFabricName, m_strPortWWN,
                               m_entry, *spRecord));
  m_spCache->RegisterValue(kKeyRecord, spRecord);
}

bool CTovFcoeTarget::ReadRecord(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, const CTovString& strAdapterName,
                                const CTovString& strAdapterInfo, const CTovString& strFabricName,
                                const CTovString& strPortWWN, const KAVEL_TARGET_ENTRY& entry,
                                TOV_FCOE_TARGET& record) {
  FormatWWN(entry.wwnTargetNode.wwn, record.strNodeWWN);
  FormatWWN(entry.wwnTargetPort.wwn, record.strPortWWN);
  record.dwFcId = entry.dwFcId;
  record.dwScsiBus = entry.wScsiBusNumber;
  record.dwScsiTarget = entry.wScsiTargetNumber;
  record.dwPortType = entry.bPortType;
  record.dwValue = entry.dwValue;
  record.dwLUNCount = entry.wValue;
  record.strAdapterName = strAdapterName;
  record.strAdapterInfo = strAdapterInfo;
  record.strFabricName = strFabricName;
  record.strLocalPortWWN = strPortWWN;
  std::memcpy(record.abLocalPortWWN, entry.wwnLocalPort.wwn, sizeof record.abLocalPortWWN);
  return InquireTexts(pHBAAPI, hAdapter, entry.wwnTargetPort, 0, record.strVendorId, record.strProductId,
                      record.strSerialNumber);
}

bool CTovFcoeTarget::HasRecord(const TOV_FCOE_TARGET& record) {
  // Fixed values are never changed in place: comparing outside the lock is
  // safe once the pointer is taken.
  const std::shared_ptr<TOV_FCOE_TARGET> spValue = CachedValue<TOV_FCOE_TARGET>(kKeyRecord);
  return spValue && SameRecord(*spValue, record);
}

bool CTovFcoeTarget::BuiltFrom(const KAVEL_TARGET_ENTRY& entry, HBA_HANDLE hAdapter,
                               const std::shared_ptr<CTovFcpMapping>& spFcpMapping) const {
  // Set at construction and never changed, so read without the lock.
  static_assert(std::has_unique_object_representations_v<KAVEL_TARGET_ENTRY>, "entries compare byte for byte");
  // The mapping is compared by pointer, not by content. The adapter, fabric and port names are not
  // compared here; HasRecord covers them, because the record carries them, so a full check needs
  // both.
  return m_hAdapter == hAdapter && m_spFcpMapping == spFcpMapping && std::memcmp(&m_entry, &entry, sizeof entry) == 0;
}

void CTovFcoeTarget::SetupCache() {
  CTovTraceScope scope(L"CTovFcoeTarget::SetupCache");
  // Only the refresh function is registered; no LUN is read during construction.
  m_spCache->Register(kKeyLUNs, kLUNsPeriodMs, &CTovFcoeTarget::GetLUNs_HBA);
}

bool CTovFcoeTarget::InquireTexts(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, const HBA_WWN& wwnTarget,
                                  HBA_UINT64 ullFcpLun, CTovString& strVendorId, CTovString& strProductId,
                                  CTovString& strSerialNumber) {
  BYTE abRsp[kScsiBufferBytes];
  bool bHandleLost = false;
  bool bStandard = Inquire(pHBAAPI, hAdapter, wwnTarget, ullFcpLun, 0, 0, abRsp, bHandleLost);
  if (bHandleLost) {
    return false;
  }
  // Without a unit, what the target returns identifies no device.
  const bool bNoUnit = bStandard && (abRsp[0] >> 5) == kQualifierNoUnit;
  bStandard = bStandard && !bNoUnit;
  if (!bStandard || !CDataUtil::FormatInquiryVendorId(abRsp, sizeof abRsp, strVendorId)) {
    strVendorId.LoadCommonResString(kTextNotAvailable);
  }
  if (!bStandard || !FormatInquiryProductId(abRsp, sizeof abRsp, strProductId)) {
    strProductId.LoadCommonResString(kTextNotAvailable);
  }
  if (!Inquire(pHBAAPI, hAdapter, wwnTarget, ullFcpLun, kEvpd, kUnitSerialNumberPage, abRsp, bHandleLost) || bNoUnit ||
      !CDataUtil::FormatUnitSerialNumber(abRsp, sizeof abRsp, strSerialNumber) || strSerialNumber.IsEmpty()) {
    strSerialNumber.LoadCommonResString(kTextNotAvailable);
  }
  return !bHandleLost;
}

bool CTovFcoeTarget::FormatInquiryProductId(const BYTE* pRspBuf, DWORD dwRspBufSize, CTovString& strOut) {
  strOut = L"";
  // At least 5 bytes are needed before the length byte at offset 4 may be read.
  if (pRspBuf == nullptr || dwRspBufSize < kInquiryHeaderBytes) {
    return false;
  }
  // Only what the target says it returned counts, and never past the buffer.
  const DWORD dwReturned = kInquiryHeaderBytes + pRspBuf[kInquiryAdditionalLength];
  const DWORD dwAvailable = dwReturned < dwRspBufSize ? dwReturned : dwRspBufSize;
  // The field ends at byte 32, so all of it must have been returned. A length byte of 31 means 36
  // bytes and passes; 26 means 31 bytes and fails. The largest value, 255, means 260 bytes,
  // exactly kScsiBufferBytes.
  if (dwAvailable < kProductIdFirst + kProductIdBytes) {
    return false;
  }
  // Built on the stack: the record's string is then allocated once.
  wchar_t szProduct[kProductIdBytes + 1];
  size_t nChars = 0;
  // Each byte becomes one wide character, and padding blanks are kept. A zero byte ends the text
  // early, so a field starting with zero yields an empty string and still returns true.
  for (DWORD i = kProductIdFirst; i < kProductIdFirst + kProductIdBytes && pRspBuf[i] != 0; ++i) {
    szProduct[nChars++] = static_cast<wchar_t>(pRspBuf[i]);
  }
  szProduct[nChars] = L'\0';
  strOut = szProduct;
  return true;
}

bool CTovFcoeTarget::Get(TOV_FCOE_TARGET& record) {
  const std::shared_ptr<TOV_FCOE_TARGET> spValue = CachedValue<TOV_FCOE_TARGET>(kKeyRecord);
  if (!spValue) {
    return false;
  }
  record = *spValue;
  return true;
}

bool CTovFcoeTarget::GetLUNs(std::vector<std::shared_ptr<CTovFcoeLUN>>& vecLUNs) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeTarget::GetLUNs", &bResult);
  bResult = GetLUNs_Cache(vecLUNs);
  return bResult;
}

bool CTovFcoeTarget::GetLUNs_Cache(std::vector<std::shared_ptr<CTovFcoeLUN>>& vecLUNs) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeTarget::GetLUNs_Cache", &bResult);
  // A null value means that no list could be had, and vecLUNs is left as it was. A target without
  // LUNs is different: its list exists but is empty, and the result is true.
  const std::shared_ptr<LUNList> spValue = CachedValue<LUNList>(kKeyLUNs);
  if (!spValue) {
    return bResult;
  }
  const auto& luns = *spValue;
  vecLUNs.insert(vecLUNs.end(), luns.begin(), luns.end());
  bResult = true;
  return bResult;
}

// Runs under the target's m_cs (the cache's lock).
bool CTovFcoeTarget::GetLUNs_HBA(void* pOwner, std::shared_ptr<void>& spValue) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeTarget::GetLUNs_HBA", &bResult);
  auto* pTarget = static_cast<CTovFcoeTarget*>(pOwner);
  if (pTarget == nullptr) {
    return bResult;
  }
  std::vector<HBA_FCPSCSIENTRY> vecEntries;
  const KAVEL_TARGET_ENTRY& e = pTarget->m_entry;
  const bool bRead =
      pTarget->m_spFcpMapping != nullptr
          ? pTarget->m_spFcpMapping->EntriesOf(pTarget->m_hAdapter, e.dwFcId, e.wwnTargetPort, vecEntries)
          : CTovFcoeLUN::GetLUNSList_HBA(pTarget->m_pHBAAPI, pTarget->m_hAdapter, vecEntries);
  if (!bRead) {
    g_TovDebug.Print(L"Unable to retrieve the LUNs List");
    return bResult;
  }
  // The fixed record itself, not a copy of it: it never changes in place.
  const std::shared_ptr<TOV_FCOE_TARGET> spRecord = pTarget->CachedValue<TOV_FCOE_TARGET>(kKeyRecord);
  if (!spRecord) {
    g_TovDebug.Print(L"ERROR:  Unable to retrieve the current target information");
    return bResult;
  }
  std::shared_ptr<LUNList> spLUNs =
      pTarget->MakeLUNs(*spRecord, vecEntries, static_cast<const LUNList*>(spValue.get()));
  if (!spLUNs) {
    // A unit asked through a handle the library dropped did not answer at
    // all: its LUNs are read again once the adapter is open again.
    g_TovDebug.Print(L"GetLUNs_HBA() the library no longer knows handle %d - the LUNs of %s are not read",
                     static_cast<int>(pTarget->m_hAdapter), static_cast<const wchar_t*>(spRecord->strPortWWN));
    return bResult;
  }
  spValue = std::move(spLUNs);
  bResult = true;
  return bResult;
}

std::shared_ptr<LUNList> CTovFcoeTarget::MakeLUNs(const TOV_FCOE_TARGET& record,
                                                  const std::vector<HBA_FCPSCSIENTRY>& vecEntries,
                                                  const LUNList* pPrevious) {
  auto spLUNs = std::make_shared<LUNList>();
  // Filled for one entry after the other: its strings keep their buffers
  // while the LUNs answer as before.
  TOV_FCOE_LUN lun;
  size_t nNext = 0;
  for (const HBA_FCPSCSIENTRY& entry : vecEntries) {
    // The shared mapping hands over the entries naming this target port;
    // the whole mapping read without it holds every target's. Both give the
    // same LUNs.
    if (CTovFcoeLUN::BelongsTo(record, entry)) {
      // Every LUN is asked again; one that answers as it did stays.
      if (!CTovFcoeLUN::ReadAnswers(m_pHBAAPI, m_hAdapter, record, entry, lun)) {
        return nullptr;
      }
      std::shared_ptr<CTovFcoeLUN> spLUN = tov::model::FindKept(
          pPrevious, nNext, [&](CTovFcoeLUN& old) { return old.StandsFor(entry, m_hAdapter, lun); });
      if (!spLUN) {
        CTovFcoeLUN::CompleteRecord(m_strName, m_strAdapterInfo, record, entry, lun);
        spLUN =
            std::make_shared<CTovFcoeLUN>(m_pHBAAPI, m_strName, m_strAdapterInfo, m_hAdapter, entry, std::move(lun));
      }
      spLUNs->push_back(std::move(spLUN));
    } else if (CTovFcoeLUN::NamesTarget(record, entry)) {
      TraceOtherScsiAddress(record, entry);
    }
  }
  return spLUNs;
}

bool CTovFcoeTarget::GetTargetsList_HBA(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter,
                                        std::vector<KAVEL_TARGET_ENTRY>& vecEntries) {
  static const tov::model::VendorListTexts kText = {
      L"GetTargetList() succeeded, dwNoOfTargets = %d",
      L"Looks like there are no targets found on this HBA",
      L"Looks like there is only 1 target",
      L"GetTargetList() failed Inout No of targets = %d, dwNoOfTargets = %d",
      L"GetTargetList() failed Inout No of targets = %d, dwNoOfTargets = %d",
      {L"Memory Allocation failed", L"Memory Allocation failed - m_pTargetList"},
      {L"Memory Allocation failed.", L"Memory Allocation failed - pTargetList."}};
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeTarget::GetTargetsList_HBA", &bResult);
  // Emptied ahead of the null check, so a failing call never leaves entries of an earlier read
  // behind.
  if (!vecEntries.empty()) {
    g_TovDebug.Print(L"CFabricView::GetLUNList() Deleting m_pTargetInfo");
    vecEntries.clear();
  }
  if (pHBAAPI == nullptr) {
    return bResult;
  }
  // With five targets, the first buffer takes 48 bytes for one entry and the second 224 bytes for
  // all five.
  bResult = tov::model::ReadVendorList<KAVEL_TARGET_LIST>(
      kText, [](DWORD n) { return TargetListBytes(n); },
      [](KAVEL_TARGET_LIST& list) -> HBA_UINT32& { return list.dwNumberOfEntries; },
      [](KAVEL_TARGET_LIST& list) { return static_cast<const KAVEL_TARGET_ENTRY*>(list.Entries); },
      [&](KAVEL_TARGET_LIST* pList, bool& bMoreData, DWORD& dwCount) {
        return pHBAAPI->GetTargetList(hAdapter, pList, bMoreData, dwCount);
      },
      vecEntries);
  // Runs after the result is set, so a list that loses entries here still counts as read.
  tov::model::DropUnnamedEntries(
      vecEntries, [](const KAVEL_TARGET_ENTRY& entry) -> const HBA_WWN& { return entry.wwnTargetPort; },
      L"CTovFcoeTarget::GetTargetsList_HBA");
  return bResult;
}
