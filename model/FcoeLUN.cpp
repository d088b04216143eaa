#include "model/FcoeLUN.h"

#include <cstring>
#include <mutex>

#include "Common/Src/TovCommonTexts.h"
#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "hbaapi/HBAAPIInt.h"
#include "model/DataUtil.h"
#include "model/FcoeTarget.h"
#include "model/VendorListReader.h"

namespace {

// The three capacity texts are used as formats for one double and kTextBlockSize as a format for
// one 64-bit integer, so a changed text must keep a matching conversion.
constexpr unsigned int kTextMiB = 1148;
constexpr unsigned int kTextGiB = 1149;
constexpr unsigned int kTextTiB = 1150;
constexpr unsigned int kTextBlockSize = 1151;
constexpr unsigned int kTextNotAvailable = 1152;
constexpr ULONGLONG kMiB = 1ull << 20;
constexpr ULONGLONG kGiB = 1ull << 30;
constexpr ULONGLONG kTiB = 1ull << 40;
// 2^64 as a double: capacities at or above it do not fit the record.
constexpr double kCapacityLimit = 18446744073709551616.0;
constexpr unsigned int kUtf8 = 65001;

// The built-in text itself, as LoadCommonResString would copy it: these
// are formats used once per LUN, so no string is made of them.
const wchar_t* Text(unsigned int uId) {
  // An unknown id yields an empty format, so FormatString is not handed a null pointer.
  const wchar_t* pszText = tov::texts::FindCommonText(uId);
  return pszText != nullptr ? pszText : L"";
}

// The operating system's device name: UTF-8, not always terminated.
void DeviceName(const char (&szName)[256], CTovString& strOut) {
  // A name that fills all 256 bytes has no terminator, so the search for the end has to stop at
  // the array's size.
  const size_t nBytes = strnlen(szName, sizeof szName);
  if (nBytes == 0) {
    strOut = L"";
    return;
  }
  // UTF-8 never decodes to more wide characters than it has bytes, so 256 plus one for the
  // terminator holds the longest name.
  wchar_t szWide[sizeof szName + 1] = {};
  const int nChars = CTovString::TovMultiByteToWideChar(kUtf8, 0, szName, static_cast<int>(nBytes), szWide,
                                                        static_cast<int>(sizeof szName));
  // A name that cannot be converted gets the "not available" text, while an empty one stays empty,
  // so the record tells the two cases apart.
  if (nChars <= 0) {
    strOut.LoadCommonResString(kTextNotAvailable);
    return;
  }
  szWide[nChars] = L'\0';
  strOut = szWide;
}

// True when strText is the WWN text of the eight bytes at pWWN (the
// text FormatWWN gives) in any case of its letters, as comparing the two
// texts with CompareI tells, without making a string of either.
bool SameWwnText(const HBA_UINT8* pWWN, const std::wstring& strText) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  constexpr size_t kTextLength = 3 * 8 - 1;
  // Two digits for each of eight bytes and seven separators make 23 characters. This check also
  // keeps every index below in range: the highest is 3 * 7 + 1 = 22.
  if (strText.size() != kTextLength) return false;
  const auto Upper = [](wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
  for (size_t i = 0; i < 8; ++i) {
    // Byte i owns characters 3i and 3i + 1. For byte 3 with value 0x1B these are characters 9 and
    // 10, which must read "1B" or "1b"; character 11 must then be the colon. Only the text is
    // folded to upper case, as kDigits has capitals alone.
    if (Upper(strText[3 * i]) != kDigits[pWWN[i] >> 4] || Upper(strText[3 * i + 1]) != kDigits[pWWN[i] & 0xF]) {
      return false;
    }
    if (i < 7 && strText[3 * i + 2] != L':') return false;
  }
  return true;
}

}  // namespace

// Sends the SCSI commands during construction and with m_cs held, so building a unit this way
// lasts as long as the device takes to answer.
CTovFcoeLUN::CTovFcoeLUN(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
                         HBA_HANDLE hAdapter, const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry)
    : CTovFcoeObject(pHBAAPI, strAdapterName, strAdapterInfo, hAdapter) {
  KeepSource(entry);
  std::lock_guard lock(m_cs);
  SetupRecord(target, entry);
}

// Keeps the fields StandsFor compares; one added to that comparison has to be stored here too, for
// both constructors.
void CTovFcoeLUN::KeepSource(const HBA_FCPSCSIENTRY& entry) {
  m_ullFcpLun = entry.FcpId.FcpLun;
  m_dwFcId = entry.FcpId.FcId;
  m_wwnNode = entry.FcpId.NodeWWN;
  m_wwnPort = entry.FcpId.PortWWN;
  m_dwScsiBus = entry.ScsiId.ScsiBusNumber;
  m_dwScsiTarget = entry.ScsiId.ScsiTargetNumber;
  m_dwScsiOSLun = entry.ScsiId.ScsiOSLun;
}

// Sends no commands: the record moves into the cache as it is. Nothing checks that it agrees with
// entry, so the caller must pass the entry it was read from, and must refill its own record before
// reading it again.
CTovFcoeLUN::CTovFcoeLUN(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
                         HBA_HANDLE hAdapter, const HBA_FCPSCSIENTRY& entry, TOV_FCOE_LUN&& record)
    : CTovFcoeObject(pHBAAPI, strAdapterName, strAdapterInfo, hAdapter) {
  KeepSource(entry);
  std::lock_guard lock(m_cs);
  m_spCache->RegisterValue(kKeyRecord, std::make_shared<TOV_FCOE_LUN>(std::move(record)));
}

CTovFcoeLUN::~CTovFcoeLUN() { CTovTraceScope scope(L"CTovFcoeLUN::~CTovFcoeLUN"); }

// The caller gets its own copy and may change it freely. When there is no cached record, the
// argument is left untouched.
bool CTovFcoeLUN::Get(TOV_FCOE_LUN& record) {
  const std::shared_ptr<TOV_FCOE_LUN> spValue = CachedValue<TOV_FCOE_LUN>(kKeyRecord);
  if (!spValue) {
    return false;
  }
  record = *spValue;
  return true;
}

// Compares the stored source fields first, which needs no lock, and then the six fields
// ReadAnswers sets. Fabric name, local port and adapter texts are not compared, so a match says
// nothing about them; the caller has to know that the target is the same.
bool CTovFcoeLUN::StandsFor(const HBA_FCPSCSIENTRY& entry, HBA_HANDLE hAdapter, const TOV_FCOE_LUN& answers) {
  // The source fields are set at construction and never changed, and the
  // record is a fixed value never changed in place: neither needs the lock
  // once the record's pointer is taken.
  const bool bSameSource = m_hAdapter == hAdapter && m_ullFcpLun == entry.FcpId.FcpLun &&
                           m_dwFcId == entry.FcpId.FcId && m_dwScsiBus == entry.ScsiId.ScsiBusNumber &&
                           m_dwScsiTarget == entry.ScsiId.ScsiTargetNumber && m_dwScsiOSLun == entry.ScsiId.ScsiOSLun &&
                           std::memcmp(m_wwnNode.wwn, entry.FcpId.NodeWWN.wwn, sizeof m_wwnNode.wwn) == 0 &&
                           std::memcmp(m_wwnPort.wwn, entry.FcpId.PortWWN.wwn, sizeof m_wwnPort.wwn) == 0;
  if (!bSameSource) {
    return false;
  }
  const std::shared_ptr<TOV_FCOE_LUN> spValue = CachedValue<TOV_FCOE_LUN>(kKeyRecord);
  if (!spValue) {
    return false;
  }
  const TOV_FCOE_LUN& record = *spValue;
  return record.ullCapacity == answers.ullCapacity && record.ullBlockSize == answers.ullBlockSize &&
         record.strOSDeviceName == answers.strOSDeviceName && record.strVendorId == answers.strVendorId &&
         record.strProductId == answers.strProductId && record.strSerialNumber == answers.strSerialNumber;
}

void CTovFcoeLUN::SetupRecord(const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry) {
  auto spRecord = std::make_shared<TOV_FCOE_LUN>();
  // The base class holds the adapter's name in m_strName, as the constructors pass strAdapterName
  // for it.
  ReadRecord(m_pHBAAPI, m_hAdapter, m_strName, m_strAdapterInfo, target, entry, *spRecord);
  m_spCache->RegisterValue(kKeyRecord, spRecord);
}

void CTovFcoeLUN::ReadRecord(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, const CTovString& strAdapterName,
                             const CTovString& strAdapterInfo, const TOV_FCOE_TARGET& target,
                             const HBA_FCPSCSIENTRY& entry, TOV_FCOE_LUN& record) {
  // The constructor has no refresh that could fail and be repeated, so a
  // LUN built through it keeps what its unit answered.
  static_cast<void>(ReadAnswers(pHBAAPI, hAdapter, target, entry, record));
  CompleteRecord(strAdapterName, strAdapterInfo, target, entry, record);
}

bool CTovFcoeLUN::ReadAnswers(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, const TOV_FCOE_TARGET& target,
                              const HBA_FCPSCSIENTRY& entry, TOV_FCOE_LUN& record) {
  HBA_WWN wwnLocalPort{};
  std::memcpy(wwnLocalPort.wwn, target.abLocalPortWWN, sizeof wwnLocalPort.wwn);
  if (!ReadCapacity(pHBAAPI, hAdapter, wwnLocalPort, entry, record)) {
    return false;
  }
  if (record.ullCapacity == 0 || record.ullBlockSize == 0) {
    // An answer cut short leaves zeros where the numbers belong.
    record.ullCapacity = 0;
    record.ullBlockSize = 0;
  }
  DeviceName(entry.ScsiId.OSDeviceName, record.strOSDeviceName);
  return CTovFcoeTarget::InquireTexts(pHBAAPI, hAdapter, entry.FcpId.PortWWN, entry.FcpId.FcpLun, record.strVendorId,
                                      record.strProductId, record.strSerialNumber);
}

// Uses only its arguments and the two numbers already in record. On a reused record ReadAnswers
// must have run for the same entry, or the texts describe the unit read before.
void CTovFcoeLUN::CompleteRecord(const CTovString& strAdapterName, const CTovString& strAdapterInfo,
                                 const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry, TOV_FCOE_LUN& record) {
  FormatWWN(entry.FcpId.PortWWN.wwn, record.strTargetPortWWN);
  FormatWWN(entry.FcpId.NodeWWN.wwn, record.strTargetNodeWWN);
  record.dwFcId = entry.FcpId.FcId;
  record.dwScsiBus = entry.ScsiId.ScsiBusNumber;
  record.dwScsiTarget = entry.ScsiId.ScsiTargetNumber;
  record.dwScsiOSLun = entry.ScsiId.ScsiOSLun;
  record.ullFcpLun = entry.FcpId.FcpLun;
  FormatLUNNumber(entry.FcpId.FcpLun, record.strLUN);
  record.strAdapterName = strAdapterName;
  record.strAdapterInfo = strAdapterInfo;
  record.strFabricName = target.strFabricName;
  record.strLocalPortWWN = target.strLocalPortWWN;
  if (record.ullCapacity == 0) {
    record.strCapacity.LoadCommonResString(kTextNotAvailable);
    record.strBlockSize.LoadCommonResString(kTextNotAvailable);
  } else {
    FormatCapacity(record.ullCapacity, record.strCapacity);
    record.strBlockSize.FormatString(Text(kTextBlockSize), record.ullBlockSize);
  }
}

bool CTovFcoeLUN::ReadCapacity(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, const HBA_WWN& wwnLocalPort,
                               const HBA_FCPSCSIENTRY& entry, TOV_FCOE_LUN& record) {
  record.ullCapacity = 0;
  record.ullBlockSize = 0;
  if (pHBAAPI == nullptr) {
    return true;
  }
  BYTE abRsp[CTovFcoeTarget::kScsiBufferBytes] = {};
  BYTE abSense[CTovFcoeTarget::kScsiBufferBytes] = {};
  const std::uint64_t ullRefused = CHBAAPIInt::InvalidHandleAnswers();
  const auto HandleKnown = [ullRefused] { return CHBAAPIInt::InvalidHandleAnswers() == ullRefused; };
  if (!pHBAAPI->RetrieveLUNCapacityV2(hAdapter, wwnLocalPort, entry.FcpId.PortWWN, entry.FcpId.FcpLun, abRsp,
                                      sizeof abRsp, abSense, sizeof abSense)) {
    return HandleKnown();
  }
  double dCapacity = 0;
  ULONGLONG ullBlockSize = 0;
  int nResult = CDataUtil::FormatLUNData(abRsp, sizeof abRsp, false, dCapacity, ullBlockSize);
  if (nResult == CDataUtil::kFormatNeedsReadCapacity16) {
    std::memset(abRsp, 0, sizeof abRsp);
    std::memset(abSense, 0, sizeof abSense);
    if (!pHBAAPI->RetrieveLUNCapacity16(hAdapter, entry.FcpId.PortWWN, entry.FcpId.FcpLun, abRsp, sizeof abRsp, abSense,
                                        sizeof abSense)) {
      return HandleKnown();
    }
    nResult = CDataUtil::FormatLUNData(abRsp, sizeof abRsp, true, dCapacity, ullBlockSize);
  }
  if (nResult != CDataUtil::kFormatDone) {
    g_TovDebug.Print(L"FormatLUNData() failed.  RES=0x%x", nResult);
    return true;
  }
  if (dCapacity >= kCapacityLimit) {
    return true;
  }
  record.ullCapacity = static_cast<ULONGLONG>(dCapacity);
  record.ullBlockSize = ullBlockSize;
  return true;
}

CTovString CTovFcoeLUN::FormatCapacity(ULONGLONG ullBytes) {
  CTovString str;
  FormatCapacity(ullBytes, str);
  return str;
}

void CTovFcoeLUN::FormatCapacity(ULONGLONG ullBytes, CTovString& strOut) {
  unsigned int uText = kTextTiB;
  ULONGLONG ullUnit = kTiB;
  // The bounds are exclusive: 1073741824 bytes are exactly 2^30 and so give 1 in GiB, not 1024 in
  // MiB. Anything smaller than a MiB stays in that unit as a fraction, 524288 bytes being 0.5.
  if (ullBytes < kGiB) {
    uText = kTextMiB;
    ullUnit = kMiB;
  } else if (ullBytes < kTiB) {
    uText = kTextGiB;
    ullUnit = kGiB;
  }
  strOut.FormatString(Text(uText), static_cast<double>(ullBytes) / static_cast<double>(ullUnit));
}

CTovString CTovFcoeLUN::FormatLUNNumber(HBA_UINT64 ullFcpLun) {
  CTovString str;
  FormatLUNNumber(ullFcpLun, str);
  return str;
}

void CTovFcoeLUN::FormatLUNNumber(HBA_UINT64 ullFcpLun, CTovString& strOut) {
  // The mapping holds the eight bytes of the SCSI LUN structure in order.
  HBA_UINT8 ab[8];
  // Copying keeps the bytes in memory order; taking them by shifts from the integer would reverse
  // them on a little-endian machine.
  std::memcpy(ab, &ullFcpLun, sizeof ab);
  bool bSingleLevel = true;
  for (size_t i = 2; i < sizeof ab; ++i) {
    bSingleLevel = bSingleLevel && ab[i] == 0;
  }
  // The top two bits of byte 0 give the addressing method: 0 is peripheral, 1 is flat.
  const unsigned int uMethod = ab[0] >> 6;
  // Bytes 00 05 and six zeros give "5". Byte 0 must be zero as a whole: 01 05 names a bus other
  // than 0 and falls through to the hexadecimal form, since "5" alone would hide the bus.
  if (bSingleLevel && uMethod == 0 && ab[0] == 0) {
    strOut.FormatString(L"%u", static_cast<unsigned int>(ab[1]));
  } else if (bSingleLevel && uMethod == 1) {
    // Flat addressing has 14 bits, six in byte 0 and eight in byte 1: 41 2C gives (0x01 << 8) |
    // 0x2C = 300, and the highest number is 16383.
    strOut.FormatString(L"%u", (static_cast<unsigned int>(ab[0] & 0x3F) << 8) | ab[1]);
  } else {
    strOut.FormatString(L"0x%02X%02X%02X%02X%02X%02X%02X%02X", ab[0], ab[1], ab[2], ab[3], ab[4], ab[5], ab[6], ab[7]);
  }
}

bool CTovFcoeLUN::BelongsTo(const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry) {
  return NamesTarget(target, entry) && entry.ScsiId.ScsiBusNumber == target.dwScsiBus &&
         entry.ScsiId.ScsiTargetNumber == target.dwScsiTarget;
}

bool CTovFcoeLUN::NamesTarget(const TOV_FCOE_TARGET& target, const HBA_FCPSCSIENTRY& entry) {
  // The integer test goes first and spares the text comparison for other addresses. The node WWN
  // takes no part in the match.
  if (entry.FcpId.FcId != target.dwFcId) {
    return false;
  }
  return SameWwnText(entry.FcpId.PortWWN.wwn, target.strPortWWN.Str());
}

bool CTovFcoeLUN::GetLUNSList_HBA(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter, std::vector<HBA_FCPSCSIENTRY>& vecEntries) {
  // The "targets" counted in these messages are mapping entries, one for each unit, not distinct
  // targets.
  static const tov::model::VendorListTexts kText = {
      L"GetTargetsInfo() succeeded, dwNoOfTargets = %d",
      L"Looks like there are no targets found on this HBA",
      L"Looks like there is only 1 target",
      L"GetTargetsInfo() failed Inout No of targets = %d, dwNoOfTargets = %d",
      L"GetLUNSList_HBA() failed Inout No of targets = %d, dwNoOfTargets = %d",
      {L"Memory Allocation failed", L"Memory Allocation failed - m_pTargetsInfo"},
      {L"Memory Allocation failed.", L"Memory Allocation failed - pTargetsInfo."}};
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeLUN::GetLUNSList_HBA", &bResult);
  if (!vecEntries.empty()) {
    g_TovDebug.Print(L"CTovFcoeLUN::GetLUNSList_HBA() Deleting pLunList");
    vecEntries.clear();
  }
  if (pHBAAPI == nullptr) {
    return bResult;
  }
  // The lambdas give the generic reader what it needs to know of this list type: buffer size for n
  // entries, the count field, the first entry and the library call. The count comes back as a
  // reference, so it can be set as well as read.
  bResult = tov::model::ReadVendorList<HBA_FCPTARGETMAPPING>(
      kText, [](DWORD n) { return MappingBytes(n); },
      [](HBA_FCPTARGETMAPPING& list) -> HBA_UINT32& { return list.NumberOfEntries; },
      [](HBA_FCPTARGETMAPPING& list) { return static_cast<const HBA_FCPSCSIENTRY*>(list.entry); },
      [&](HBA_FCPTARGETMAPPING* pList, bool& bMoreData, DWORD& dwCount) {
        return pHBAAPI->GetTargetsInfo(hAdapter, pList, bMoreData, dwCount);
      },
      vecEntries);
  // Entries are judged by their port WWN, the name NamesTarget matches on. bResult stays as it is,
  // so a list that ends up empty here still counts as read.
  tov::model::DropUnnamedEntries(
      vecEntries, [](const HBA_FCPSCSIENTRY& entry) -> const HBA_WWN& { return entry.FcpId.PortWWN; },
      L"CTovFcoeLUN::GetLUNSList_HBA");
  return bResult;
}
