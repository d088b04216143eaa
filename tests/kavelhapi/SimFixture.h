// Common fixture of the simulator tests: a private topology and state file in
// a temporary folder. The library is loaded with dlopen and its functions are
// found by name through the typedefs of KavelVendorTypes.h, as the agent does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hbaapi/KavelVendorTypes.h"
#include "testbed/kavelhapi/KavelSim.h"

struct SimApi {
  KAVEL_InitializeLibraryFn Initialize;
  KAVEL_GetFCoEControllerInfoFn ControllerInfo;
  KAVEL_GetFCoEControllerHandleFn ControllerHandle;
  KAVEL_GetFCAndNICPropertiesFn Properties;
  KAVEL_GetTargetListFn TargetList;
  KAVEL_GetVlanIdListFn VlanList;
  KAVEL_GetFCPortListFn PortList;
  KAVEL_RescanScsiBusFn Rescan;
  KAVEL_SendReadCapacity16Fn ReadCapacity16;
  KAVEL_GeneratePortWWNFn GenerateWwn;
  KAVEL_CreateVPortFn CreateVport;
  KAVEL_RemoveVPortFn RemoveVport;
  HBA_ENTRYPOINTSV2 table;  // filled by HBA_RegisterLibraryV2
  KavelSim_GetCallCountFn CallCount;
  KavelSim_ResetCountersFn ResetCounters;
  KavelSim_ReloadFn Reload;
  KavelSim_GetOpenHandleCountFn OpenHandles;
};

// Path of a simulator library in the build tree ("" = the full library,
// else the variant folder such as "noinit").
std::string SimLibraryPath(const std::string& strVariant = "");

// The full library, loaded on first use and kept for the whole test program.
const SimApi& Api();

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // tests/kavelhapi/sim_topology.json.
  static nlohmann::json BaseTopology();
  // Writes j as the topology and reloads the library.
  void UseTopology(const nlohmann::json& j);
  // Base topology with fault added to the faults of adapter 0.
  void UseAdapterFault(const std::string& strFunction, const nlohmann::json& fault);
  HBA_HANDLE Open(const char* pszName = "kavel-eth2");

  std::filesystem::path m_dir;
  std::filesystem::path m_topology;
  std::filesystem::path m_state;
};

// A zero-filled list buffer for n entries with its count set to n.
template <typename List, typename Entry>
std::vector<unsigned char> MakeList(HBA_UINT32 n) {
  std::vector<unsigned char> buf(offsetof(List, Entries) + (n ? n : 1) * sizeof(Entry), 0);
  reinterpret_cast<List*>(buf.data())->dwNumberOfEntries = n;
  return buf;
}

HBA_WWN Wwn(const char* pszText);
std::string WwnText(const HBA_WWN& wwn);
