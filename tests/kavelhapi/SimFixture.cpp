/*
 * Loads the simulated HBA library once per test program and gives each test a topology and state
 * file of its own. Api() resolves the exports on first use and shares one table of function
 * pointers from then on. SetUp writes the base topology, and UseTopology can swap it mid-test. The
 * library learns of a new file through environment variables followed by Reload, so that order
 * matters.
 */
#include "tests/kavelhapi/SimFixture.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace {

// Fn is deduced from the field passed in, so the cast trusts that field's declared type to match
// the export. A missing symbol throws here rather than leaving a null pointer for a test to call.
template <typename Fn>
void Resolve(void* pLib, const char* pszName, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(pLib, pszName));
  if (!fn) throw std::runtime_error(std::string("missing export ") + pszName);
}

SimApi LoadApi() {
  void* pLib = dlopen(SimLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!pLib) throw std::runtime_error(dlerror());
  SimApi api{};
  Resolve(pLib, KAVEL_NAME_InitializeLibrary, api.Initialize);
  Resolve(pLib, KAVEL_NAME_GetFCoEControllerInfo, api.ControllerInfo);
  Resolve(pLib, KAVEL_NAME_GetFCoEControllerHandle, api.ControllerHandle);
  Resolve(pLib, KAVEL_NAME_GetFCAndNICProperties, api.Properties);
  Resolve(pLib, KAVEL_NAME_GetTargetList, api.TargetList);
  Resolve(pLib, KAVEL_NAME_GetVlanIdList, api.VlanList);
  Resolve(pLib, KAVEL_NAME_GetFCPortList, api.PortList);
  Resolve(pLib, KAVEL_NAME_RescanScsiBus, api.Rescan);
  Resolve(pLib, KAVEL_NAME_SendReadCapacity16, api.ReadCapacity16);
  Resolve(pLib, KAVEL_NAME_GeneratePortWWN, api.GenerateWwn);
  Resolve(pLib, KAVEL_NAME_CreateVPort, api.CreateVport);
  Resolve(pLib, KAVEL_NAME_RemoveVPort, api.RemoveVport);
  Resolve(pLib, "KavelSim_GetCallCount", api.CallCount);
  Resolve(pLib, "KavelSim_ResetCounters", api.ResetCounters);
  Resolve(pLib, "KavelSim_Reload", api.Reload);
  Resolve(pLib, "KavelSim_GetOpenHandleCount", api.OpenHandles);
  HBARegisterLibraryV2Func pRegister = nullptr;
  Resolve(pLib, KAVEL_NAME_RegisterLibraryV2, pRegister);
  pRegister(&api.table);
  return api;  // the library stays loaded for the life of the test program
}

}  // namespace

// With no build folder set, variant "x" gives ./testbed/kavelhapi/x/libkavelhapi.so, relative to
// the working directory.
std::string SimLibraryPath(const std::string& strVariant) {
  const char* pszBuild = std::getenv("FCOEAGENT_BUILD_DIR");
  std::string strPath = std::string(pszBuild ? pszBuild : ".") + "/testbed/kavelhapi/";
  if (!strVariant.empty()) strPath += strVariant + "/";
  return strPath + "libkavelhapi.so";
}

// If LoadApi throws, the static stays uninitialised and the next call tries again.
const SimApi& Api() {
  static const SimApi s_api = LoadApi();
  return s_api;
}

nlohmann::json SimTest::BaseTopology() {
  const char* pszSource = std::getenv("FCOEAGENT_SOURCE_DIR");
  std::ifstream in(std::string(pszSource ? pszSource : KAVELSIM_SOURCE_DIR) + "/tests/kavelhapi/sim_topology.json");
  return nlohmann::json::parse(in);
}

void SimTest::SetUp() {
  m_dir = testsupport::MakeTempDir("kavelsim");
  m_topology = m_dir / "topology.json";
  m_state = m_dir / "vports.state";
  setenv("KAVELHAPI_STATE", m_state.c_str(), 1);
  UseTopology(BaseTopology());
}

void SimTest::TearDown() {
  Api().Reload();  // closes the handles of this test
  std::error_code ec;
  std::filesystem::remove_all(m_dir, ec);
}

void SimTest::UseTopology(const nlohmann::json& j) {
  // The temporary stream closes at the end of this statement, so the file is complete before
  // Reload.
  std::ofstream(m_topology) << j.dump(2);
  setenv("KAVELHAPI_TOPOLOGY", m_topology.c_str(), 1);
  ASSERT_EQ(Api().Reload(), 0u);
  // Counts start from zero after the reload, so a test sees just its own calls.
  Api().ResetCounters();
}

// Starts from a fresh base topology, so a second call replaces the earlier fault instead of adding
// to it.
void SimTest::UseAdapterFault(const std::string& strFunction, const nlohmann::json& fault) {
  nlohmann::json j = BaseTopology();
  j["adapters"][0]["hba"]["faults"][strFunction] = fault;
  UseTopology(j);
}

// A zero handle fails the test but is still returned, and the test body runs on.
HBA_HANDLE SimTest::Open(const char* pszName) {
  const HBA_HANDLE h = Api().ControllerHandle(pszName);
  EXPECT_NE(h, 0u) << pszName;
  return h;
}

HBA_WWN Wwn(const char* pszText) {
  HBA_WWN wwn{};
  unsigned a[8] = {};
  std::sscanf(pszText, "%x:%x:%x:%x:%x:%x:%x:%x", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7]);
  for (int i = 0; i < 8; ++i) wwn.wwn[i] = static_cast<HBA_UINT8>(a[i]);
  return wwn;
}

std::string WwnText(const HBA_WWN& wwn) {
  // Eight pairs of digits, seven colons and the terminator: 16 + 7 + 1 = 24.
  char sz[24];
  std::snprintf(sz, sizeof sz, "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", wwn.wwn[0], wwn.wwn[1], wwn.wwn[2],
                wwn.wwn[3], wwn.wwn[4], wwn.wwn[5], wwn.wwn[6], wwn.wwn[7]);
  return sz;
}
