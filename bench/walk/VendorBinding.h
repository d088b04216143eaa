// CVendorBinding: the simulated vendor library as both floors call it,
// bound by its bare name (the copy the agent loaded), with every adapter
// it names opened; and the library's list protocol.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "hbaapi/KavelVendorTypes.h"

namespace fcoebench {

class CVendorBinding {
 public:
  // Binds the functions, registers and initialises the library and opens
  // every adapter it names. False with a reason when a step fails.
  bool Load(std::string& strError);

  const HBA_ENTRYPOINTSV2& Table() const { return m_table; }
  // The open adapters with the names the library gave them, in its order.
  const std::vector<std::pair<std::string, HBA_HANDLE>>& Adapters() const { return m_vecAdapters; }

  KAVEL_GetFCAndNICPropertiesFn pfnProperties = nullptr;
  KAVEL_GetVlanIdListFn pfnVlans = nullptr;
  KAVEL_GetFCPortListFn pfnPorts = nullptr;
  KAVEL_GetTargetListFn pfnTargets = nullptr;
  KAVEL_SendReadCapacity16Fn pfnReadCapacity16 = nullptr;

 private:
  HBA_ENTRYPOINTSV2 m_table{};
  std::vector<std::pair<std::string, HBA_HANDLE>> m_vecAdapters;
};

// The list protocol: a call with room for one entry gives the count, a
// second call sized to it the entries. Returns the entries read; a failed
// read counts into nFailed and reads none.
template <typename List, typename Read>
HBA_UINT32 ReadVendorList(std::vector<unsigned char>& buffer, std::size_t (*pfnBytes)(HBA_UINT32),
                          HBA_UINT32 List::*pCount, Read&& read, unsigned& nFailed) {
  buffer.assign(pfnBytes(1), 0);
  reinterpret_cast<List*>(buffer.data())->*pCount = 1;
  HBA_STATUS status = read(reinterpret_cast<List*>(buffer.data()));
  HBA_UINT32 dwCount = reinterpret_cast<List*>(buffer.data())->*pCount;
  if (status == HBA_STATUS_ERROR_MORE_DATA && dwCount > 1) {
    buffer.assign(pfnBytes(dwCount), 0);
    reinterpret_cast<List*>(buffer.data())->*pCount = dwCount;
    status = read(reinterpret_cast<List*>(buffer.data()));
  }
  if (status != HBA_STATUS_OK) {
    ++nFailed;
    return 0;
  }
  return reinterpret_cast<List*>(buffer.data())->*pCount;
}

// Buffer sizes of the lists, with room for at least one entry.
std::size_t PortListBytes(HBA_UINT32 n);
std::size_t TargetListBytes(HBA_UINT32 n);
std::size_t VlanListBytes(HBA_UINT32 n);
std::size_t MappingBytes(HBA_UINT32 n);

}  // namespace fcoebench
