// CTovFcoePort: one entry of the adapter's port list.
#pragma once

#include <memory>
#include <vector>

#include "FcoeAgent/TovFcoeFabricRecords.h"
#include "FcoeAgent/TovString.h"
#include "hbaapi/KavelVendorTypes.h"
#include "model/FcoeObject.h"

class CTovFcoeTarget;
class CTovFcpMapping;
class CTovTargetListCache;

// The physical FCoE port or one NPIV virtual port. Its record is a fixed
// cache value filled from the port entry; the targets seen through it are a
// timed value, rebuilt from the adapter's target list at most every 10 ms.
// The list comes from the fabric's CTovTargetListCache, shared by the ports
// of the fabric, or, without one, is read by the port itself.
//
// Thread-safety: any thread may call any operation; the cache takes m_cs,
// and the refresh runs under it.
class CTovFcoePort : public CTovFcoeObject {
 public:
  static constexpr std::uint32_t kKeyRecord = 13;
  static constexpr std::uint32_t kKeyTargets = 17;
  static constexpr std::uint32_t kTargetsPeriodMs = 10;

  // spFcpMapping: the adapter's shared FCP target mapping, handed to the
  // targets (may be null). spTargetList: the target list shared by the
  // fabric's ports (may be null).
  CTovFcoePort(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
               HBA_HANDLE hAdapter, const CTovString& strFabricName, const KAVEL_PORT_ENTRY& entry,
               std::shared_ptr<CTovFcpMapping> spFcpMapping = nullptr,
               std::shared_ptr<CTovTargetListCache> spTargetList = nullptr);
  ~CTovFcoePort();

  bool Get(TOV_FCOE_PORT& record);
  // Appends the targets seen through this port.
  bool GetTargets(std::vector<std::shared_ptr<CTovFcoeTarget>>& vecTargets);

  // True when the target list entry names this port: its local-port WWN text
  // equals record.strWWN2, its port type record.dwPortType and, for type 3,
  // its value record.dwValueB.
  static bool SeesTarget(const TOV_FCOE_PORT& record, const KAVEL_TARGET_ENTRY& entry);

  // True when this port was built from entry in the fabric named
  // strFabricName, with handle hAdapter and the shared mapping spFcpMapping.
  bool BuiltFrom(const KAVEL_PORT_ENTRY& entry, const CTovString& strFabricName, HBA_HANDLE hAdapter,
                 const std::shared_ptr<CTovFcpMapping>& spFcpMapping) const;

  CTovString m_strFabricName;

 private:
  void SetupPort(const KAVEL_PORT_ENTRY& entry);
  void SetupCache();
  // Refresh of kKeyTargets; pOwner is the port.
  static bool GetTargets_HBA(void* pOwner, std::shared_ptr<void>& spValue);
  // The target of entry, seen through this port (record): the one of
  // pPrevious, the list being refreshed, when it reads the same again, else
  // a new one. target is the caller's record to fill. Null when the library
  // no longer knows the handle.
  std::shared_ptr<CTovFcoeTarget> MakeTarget(const TOV_FCOE_PORT& record, const KAVEL_TARGET_ENTRY& entry,
                                             const std::vector<std::shared_ptr<CTovFcoeTarget>>* pPrevious,
                                             size_t& nNext, TOV_FCOE_TARGET& target);

  // The port entry it was built from; its second WWN's text is strWWN2.
  KAVEL_PORT_ENTRY m_entry;
  std::shared_ptr<CTovFcpMapping> m_spFcpMapping;
  std::shared_ptr<CTovTargetListCache> m_spTargetList;
};
