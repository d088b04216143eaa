// CTovFcoeHBA: the agent's object for one FCoE adapter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FcoeAgent/TovFcoeRecords.h"
#include "FcoeAgent/TovMessage.h"
#include "FcoeAgent/TovString.h"
#include "FcoeAgent/TovWinTypes.h"
#include "hbaapi/KavelVendorTypes.h"
#include "model/FcoeObject.h"
#include "model/FcpMapping.h"
#include "model/VendorListReader.h"

class CTovFcoeFabric;
class CTovFcoePort;
class CTovFcoeTarget;
class CTovFcoeLUN;
class CTovFcoeVLAN;

// Where the adapter sits on the PCI bus. dwLocation holds the bus number in
// bits 16-23, the device number in bits 11-15 and the function in bits 8-10.
struct TOV_PCI_LOCATION {
  DWORD dwReserved = 0;
  DWORD dwLocation = 0;
};

// Opens the adapter in the vendor library when it is built and keeps the
// handle for its life; when the library answers that it no longer knows the
// handle, the adapter is opened again once and the call repeated. Its record
// and lists are read through its timed cache; a list or record that cannot
// be read whole fails its query (the cache keeps the last good value). Any
// thread may call any operation; the object locks itself.
//
// Locking: m_cs guards m_hAdapter and m_strHbaName; the cache runs every
// refresh under it, so the record, fabric, VLAN and LUN fetches of one HBA
// never overlap. Lists are copied out and walked without it; a fabric's lock
// may be taken while m_cs is held, never the other way round.
class CTovFcoeHBA : public CTovFcoeObject {
 public:
  CTovFcoeHBA(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo);
  ~CTovFcoeHBA();

  // (Re)opens the adapter; returns the new handle, 0 on failure.
  HBA_HANDLE Open();

  bool GetHBA(TOV_FCOE_HBA& record);
  void GetPCISlotInfo(TOV_PCI_LOCATION& location);
  bool GetFabrics(std::vector<std::shared_ptr<CTovFcoeFabric>>& vecFabrics);
  bool GetPorts(std::vector<std::shared_ptr<CTovFcoePort>>& vecPorts);
  bool GetTargets(std::vector<std::shared_ptr<CTovFcoeTarget>>& vecTargets);
  bool GetLUNs(std::vector<std::shared_ptr<CTovFcoeLUN>>& vecLUNs);
  bool GetVLANs(std::vector<std::shared_ptr<CTovFcoeVLAN>>& vecVLANs);
  bool RefreshTargets();
  // Appends this adapter's statistics records to the caller's vector.
  bool GetStatistics(std::vector<TOV_FCOE_STATISTICS>& vecStatistics);

  bool GenerateVPortWWPN(CTovString& strWWPN, CTovString& strUnused);
  bool CreateVPort(CTovString& strWWPN, std::vector<TOV_MESSAGE>& vecMessages);
  bool DeleteVPort(const CTovString& strWWPN, std::vector<TOV_MESSAGE>& vecMessages);

  static void AddMessage(std::vector<TOV_MESSAGE>& vecMessages, DWORD dwId, DWORD dwClass, DWORD dwPlacement,
                         const std::vector<std::wstring>& vecInserts, const std::wstring& strSource);
  static void AddMessage(std::vector<TOV_MESSAGE>& vecMessages, DWORD dwId, DWORD dwClass, DWORD dwPlacement,
                         const std::wstring& strSource);
  static bool FindMessage(const std::vector<TOV_MESSAGE>& vecMessages, DWORD dwId, int& nIndex);
  static bool RemoveMessages(std::vector<TOV_MESSAGE>& vecMessages, DWORD dwId);
  void InvalidateCaches();

  // Cache keys of the HBA and their refresh period.
  static constexpr std::uint32_t kKeyRecord = 11;
  static constexpr std::uint32_t kKeyFabrics = 18;
  static constexpr std::uint32_t kKeyVLANs = 20;
  static constexpr std::uint32_t kKeyLUNs = 21;
  static constexpr std::uint32_t kRefreshPeriodMs = 10;

  // Text ids of the record's speed and FCoE link status texts.
  static unsigned int SpeedTextId(HBA_PORTSPEED dwPortSpeed);
  // bOnline false: the port is not online (the DCB service is not asked and
  // the other arguments are ignored).
  static unsigned int LinkStatusTextId(bool bOnline, ULONG ulErrCode, bool bDcbEnabled, DWORD dwLinkStatus);

  // The library's name of the adapter; empty until it was opened.
  CTovString m_strHbaName;

 private:
  using FabricList = std::vector<std::shared_ptr<CTovFcoeFabric>>;

  void SetupCache();
  // Caller holds m_cs.
  HBA_HANDLE OpenLocked();
  HBA_HANDLE CurrentHandle();

  // Runs fnCall with the current handle. When it fails because the library
  // no longer knows the handle (HBA_STATUS_ERROR_INVALID_HANDLE), the adapter
  // is opened again once and fnCall runs once more with the new handle.
  bool WithHandle(const std::function<bool(HBA_HANDLE)>& fnCall);
  // Closes hStale and opens the adapter again, under m_cs, unless the
  // handle was replaced already (another thread, an earlier recovery); the
  // cached lists are rebuilt on their next read. Returns the current handle.
  HBA_HANDLE RecoverHandle(HBA_HANDLE hStale);
  // Runs fnGather over the current fabrics. When it fails because the
  // fabrics' handle is no longer known (a list read, or a target's or LUN's
  // SCSI command, refused it), the handle is recovered and fnGather
  // runs once more over fabrics built anew. fnGather starts its output over
  // on each run.
  bool GatherOverFabrics(const std::function<bool(const FabricList&)>& fnGather);

  // Record fill, under m_cs; false (record partly filled) when an attribute
  // query fails.
  bool FillRecord(TOV_FCOE_HBA& record);
  void FillLinkStatus(const HBA_PORTATTRIBUTES& portAttributes, TOV_FCOE_HBA& record);
  // The network device whose interface GUID the adapter reports; false when
  // none matches or the properties cannot be read (bPropertiesFailed).
  bool FindDeviceByGuid(std::string& strDevice, bool& bPropertiesFailed);
  static void StoreLocation(const std::string& strDevice, TOV_PCI_LOCATION& location);

  // pPrevious: the fabrics being refreshed, whose unchanged ports (with
  // their targets and LUNs) the new fabrics keep; null builds all anew.
  bool GetFabrics_HBA(std::vector<std::shared_ptr<CTovFcoeFabric>>& vecFabrics, const FabricList* pPrevious = nullptr);
  // Caller holds m_cs.
  bool BuildFabrics(HBA_HANDLE hAdapter, FabricList& vecFabrics, const FabricList* pPrevious);
  // The whole port list into buffer (its first dwEntries entries named); re-read
  // with the count the library reports while the list grows, a bounded
  // number of times.
  bool ReadPortList(HBA_HANDLE hAdapter, tov::model::VendorListBuffer<KAVEL_PORT_LIST>& buffer, DWORD& dwEntries);
  bool GetVLANs_HBA(std::vector<std::shared_ptr<CTovFcoeVLAN>>& vecVLANs);
  bool GetLUNs_HBA(std::vector<std::shared_ptr<CTovFcoeLUN>>& vecLUNs);

  // Refresh callbacks of the keys above; pOwner is the HBA.
  static bool RefreshRecord(void* pOwner, std::shared_ptr<void>& spValue);
  static bool RefreshFabrics(void* pOwner, std::shared_ptr<void>& spValue);
  static bool RefreshVLANs(void* pOwner, std::shared_ptr<void>& spValue);
  static bool RefreshLUNs(void* pOwner, std::shared_ptr<void>& spValue);

  // False from the moment the adapter is opened again, or a virtual port
  // was created or deleted, until fabrics were built anew: objects built on
  // another handle are never kept (a library may give the new handle the
  // old number), nor what they cached before a change. Under m_cs.
  bool m_bKeepChildren = false;

  // The FCP target mapping shared by the targets of this adapter.
  std::shared_ptr<CTovFcpMapping> m_spFcpMapping = std::make_shared<CTovFcpMapping>(m_pHBAAPI);

  // Virtual-port helpers.
  static bool ParseWWPN(const CTovString& strWWPN, KAVEL_VPORT_RECORD& record);
  // True when strWWPN names a port of type 0 of this adapter.
  bool IsPhysicalPortWWPN(const CTovString& strWWPN);
};
