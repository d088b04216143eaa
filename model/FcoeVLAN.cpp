#include "model/FcoeVLAN.h"

#include <memory>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "hbaapi/HBAAPIInt.h"
#include "model/VendorListReader.h"

namespace {

constexpr unsigned int kTextVlanName = 1145;
constexpr unsigned int kTextVlanActive = 1146;
constexpr unsigned int kTextVlanInactive = 1147;

// Shared by every call of GetVlansList_HBA and never changed.
const tov::model::VendorListTexts kVlanListText = {
    L"GetVLANList() succeeded, dwNoOfVlans = %d",
    L"Looks like there are no Vlans found on this HBA",
    L"Looks like there is only 1 Vlan",
    L"GetVLANList() failed Input No of vlans = %d, dwNoOfVlans = %d",
    L"GetVLANList() failed Inout No of Vlans = %d, dwNoOfVlans = %d",
    {L"Memory Allocation failed - pVlanList.", L"Memory Allocation failed - m_pVlanList"},
    {L"Memory Allocation failed - pVlanList.", L"Memory Allocation failed - m_pVlanList"},
};

// The largest VLAN id; 0 and 4095 are reserved and name no VLAN.
constexpr std::uint16_t kMaxVlanId = 4094;

// Drops the entries whose low 16 bits are no VLAN id: a library that
// reports more entries than it fills leaves zeros behind, which would show
// as VLANs of id 0.
void DropEntriesWithoutVlanId(std::vector<KAVEL_VLAN_ENTRY>& vecEntries) {
  const size_t nDropped = std::erase_if(vecEntries, [](KAVEL_VLAN_ENTRY dwEntry) {
    const auto wId = KAVEL_VLAN_ENTRY_ID(dwEntry);
    return wId == 0 || wId > kMaxVlanId;
  });
  if (nDropped != 0) {
    g_TovDebug.Print(L"CTovFcoeVLAN::GetVlansList_HBA: %u entries without a VLAN id are skipped",
                     static_cast<unsigned int>(nDropped));
  }
}

// Never called: the entry is replaced by the fixed record before any Get.
bool NoRefresh(void*, std::shared_ptr<void>&) { return false; }

}  // namespace

CTovFcoeVLAN::CTovFcoeVLAN(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
                           HBA_HANDLE hAdapter, KAVEL_VLAN_ENTRY dwEntry)
    : CTovFcoeObject(pHBAAPI, strAdapterName, strAdapterInfo, hAdapter) {
  CTovTraceScope scope(L"CTovFcoeVLAN::CTovFcoeVLAN");
  // The order matters: registering the key after SetupVLAN would put the refresh that returns
  // false in place of the record.
  SetupCache();
  SetupVLAN(dwEntry);
}

CTovFcoeVLAN::~CTovFcoeVLAN() { CTovTraceScope scope(L"CTovFcoeVLAN::~CTovFcoeVLAN"); }

void CTovFcoeVLAN::SetupCache() {
  CTovTraceScope scope(L"CTovFcoeVLAN::SetupCache");
  m_spCache->Register(kKeyRecord, kRecordPeriodMs, NoRefresh);
}

void CTovFcoeVLAN::SetupVLAN(KAVEL_VLAN_ENTRY dwEntry) {
  // The entry packs id and state into one value; the id is also kept in a public member, readable
  // without going through the cache.
  m_wVlanId = KAVEL_VLAN_ENTRY_ID(dwEntry);
  m_spCache->RegisterValue(kKeyRecord,
                           std::make_shared<TOV_FCOE_VLAN>(MakeRecord(dwEntry, m_strName, m_strAdapterInfo)));
}

TOV_FCOE_VLAN CTovFcoeVLAN::MakeRecord(KAVEL_VLAN_ENTRY dwEntry, const CTovString& strAdapterName,
                                       const CTovString& strAdapterInfo) {
  TOV_FCOE_VLAN record;
  record.dwVlanId = KAVEL_VLAN_ENTRY_ID(dwEntry);
  record.dwVlanState = KAVEL_VLAN_ENTRY_STATE(dwEntry);
  CTovString strFormat;
  // The loaded text serves as the format, so its placeholder must fit one unsigned int.
  strFormat.LoadCommonResString(kTextVlanName);
  record.strVlanName.FormatString(strFormat, static_cast<unsigned int>(record.dwVlanId));
  // Any state other than active gets the inactive text, while dwVlanState keeps the value as it
  // was read.
  record.strVlanState.LoadCommonResString(record.dwVlanState == KAVEL_VLAN_STATE_ACTIVE ? kTextVlanActive
                                                                                        : kTextVlanInactive);
  record.strAdapterName = strAdapterName;
  record.strAdapterInfo = strAdapterInfo;
  return record;
}

bool CTovFcoeVLAN::Get(TOV_FCOE_VLAN& record) {
  // The pointer keeps the record alive during the copy; on false, the caller's record is
  // unchanged.
  const std::shared_ptr<TOV_FCOE_VLAN> spValue = CachedValue<TOV_FCOE_VLAN>(kKeyRecord);
  if (!spValue) {
    return false;
  }
  record = *spValue;
  return true;
}

bool CTovFcoeVLAN::GetVlansList_HBA(CHBAAPIInt* pHBAAPI, HBA_HANDLE hAdapter,
                                    std::vector<KAVEL_VLAN_ENTRY>& vecEntries) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeVLAN::GetVlansList_HBA", &bResult);
  vecEntries.clear();
  if (pHBAAPI == nullptr) {
    return bResult;
  }
  bResult = tov::model::ReadVendorList<KAVEL_VLAN_LIST>(
      kVlanListText, [](DWORD n) { return KAVEL_VLAN_LIST_BYTES(n == 0 ? 1 : n); },
      [](KAVEL_VLAN_LIST& list) -> HBA_UINT32& { return list.dwNumberOfEntries; },
      [](KAVEL_VLAN_LIST& list) { return static_cast<const KAVEL_VLAN_ENTRY*>(list.Entries); },
      [&](KAVEL_VLAN_LIST* pList, bool& bMoreData, DWORD& dwCount) {
        return pHBAAPI->GetVLANList(hAdapter, pList, bMoreData, dwCount);
      },
      vecEntries);
  DropEntriesWithoutVlanId(vecEntries);
  return bResult;
}
