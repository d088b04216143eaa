// CTovFcoeFabric: one fabric an FCoE adapter reaches.
#pragma once

#include <memory>
#include <vector>

#include "FcoeAgent/TovFcoeFabricRecords.h"
#include "FcoeAgent/TovString.h"
#include "FcoeAgent/TovWinTypes.h"
#include "hbaapi/KavelVendorTypes.h"
#include "model/FcoeObject.h"
#include "model/TargetListCache.h"

class CTovFcoePort;
class CTovFcpMapping;
class CTovFcoeTarget;
class CTovFcoeLUN;

// A fabric of one of two kinds: kind 0 is reached through the physical port
// (port types 0 and 1), kind 1 through the NPIV virtual ports (types 2 and 3).
// Built once from the adapter's port list; its record and its port objects
// are fixed cache values, so the fabric itself never calls the vendor
// library. Its ports and their targets and LUNs do.
//
// Thread-safety: any thread may call any operation; the cache takes m_cs.
class CTovFcoeFabric : public CTovFcoeObject {
 public:
  static constexpr DWORD kKindPhysical = 0;
  static constexpr DWORD kKindVirtual = 1;

  // Reads the first dwNoOfEntries entries of pPortList, never more than the
  // list's own count; a null list gives a fabric without ports. pHBAAPI is
  // not owned and must outlive the fabric and its children. spFcpMapping,
  // the adapter's shared FCP target mapping, is handed to the ports' targets
  // (without one each target reads the mapping itself).
  // pPrevious, the fabric of the same kind this one replaces (may be null),
  // gives its port objects for the entries that did not change, with the
  // targets and LUNs they hold.
  CTovFcoeFabric(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName, const CTovString& strAdapterInfo,
                 HBA_HANDLE hAdapter, const KAVEL_PORT_LIST* pPortList, DWORD dwNoOfEntries, DWORD dwKind,
                 std::shared_ptr<CTovFcpMapping> spFcpMapping = nullptr, CTovFcoeFabric* pPrevious = nullptr);
  ~CTovFcoeFabric();

  // True when the port entry of type bPortType belongs to a fabric of dwKind.
  static bool BelongsToKind(HBA_UINT8 bPortType, DWORD dwKind);

  bool Get(TOV_FCOE_FABRIC& record);
  // Each appends to the caller's vector, in port order, and returns false
  // when one of the reads fails, keeping what it appended so far.
  bool GetPorts(std::vector<std::shared_ptr<CTovFcoePort>>& vecPorts);
  bool GetTargets(std::vector<std::shared_ptr<CTovFcoeTarget>>& vecTargets);
  bool GetLUNs(std::vector<std::shared_ptr<CTovFcoeLUN>>& vecLUNs);

  // Empty for a fabric; kept for the layout the other model objects share.
  CTovString m_strReserved;
  // The kind given at construction; fixed.
  const DWORD m_dwKind;

 private:
  // Takes the name, WWN texts and numbers from entry while the name is empty.
  static void TakeIdentity(const KAVEL_PORT_ENTRY& entry, DWORD dwKind, TOV_FCOE_FABRIC& record);

  // The target list the ports share; that of the fabric replaced, if any.
  // Set at construction and never changed.
  std::shared_ptr<CTovTargetListCache> m_spTargetList;
};
