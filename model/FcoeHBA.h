// CTovFcoeHBA: the agent's object for one FCoE adapter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FcoeAgent/TovFcoeRecords.h"
#include "FcoeAgent/TovMessage.h"
#include "FcoeAgent/TovString.h"
#include "FcoeAgent/TovWinTypes.h"
#include "model/FcoeObject.h"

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
// handle for its life. Its record and lists are read through its timed
// cache. Any thread may call any operation; the object locks itself.
class CTovFcoeHBA : public CTovFcoeObject {
 public:
  CTovFcoeHBA(CHBAAPIInt* pHBAAPI, const CTovString& strAdapterName,
              const CTovString& strAdapterInfo);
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

  static void AddMessage(std::vector<TOV_MESSAGE>& vecMessages, DWORD dwId, DWORD dwClass,
                         DWORD dwPlacement, const std::vector<std::wstring>& vecInserts,
                         const std::wstring& strSource);
  static void AddMessage(std::vector<TOV_MESSAGE>& vecMessages, DWORD dwId, DWORD dwClass,
                         DWORD dwPlacement, const std::wstring& strSource);
  static bool FindMessage(const std::vector<TOV_MESSAGE>& vecMessages, DWORD dwId, int& nIndex);
  static bool RemoveMessages(std::vector<TOV_MESSAGE>& vecMessages, DWORD dwId);
  void InvalidateCaches();
};
