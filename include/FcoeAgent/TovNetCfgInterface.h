// CTovNetCfgInterface: a small value record of the network-configuration layer.
#pragma once

#include <cstdint>

#include "FcoeAgent/TovExport.h"

// Exported for hosts of the maker's network-configuration layer; the agent
// itself does not use it. Copying copies all three values.
class TOV_API CTovNetCfgInterface {
 public:
  CTovNetCfgInterface();
  CTovNetCfgInterface(const CTovNetCfgInterface& other);
  virtual ~CTovNetCfgInterface();
  CTovNetCfgInterface& operator=(const CTovNetCfgInterface& other);

  std::uint32_t m_dwFirst;
  std::uint64_t m_ullSecond;
  std::uint32_t m_dwThird;
};
