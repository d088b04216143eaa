// Fixture of the CHBAAPIInt tests.
//
// The test binaries find "kavelhapi.dll" (libkavelhapi.so) the way the agent
// does in production: by bare name through the system's search order. Each
// binary carries the folder of one build of the simulated library in its
// RUNPATH (see CMakeLists.txt), so no library is preloaded and unloading
// really unloads it.
//
// Every test gets its own topology file, key store and named-mutex namespace;
// the trace file is shared by the process and read from a mark.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovRegKey.h"
#include "hbaapi/HBAAPIInt.h"
#include "platform/DynamicLibrary.h"
#include "platform/NamedMutex.h"
#include "testbed/kavelhapi/KavelSim.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"

namespace hbaapitest {

namespace fs = std::filesystem;
using testsupport::MakeTempDir;
using testsupport::Wide;

using TraceFile = testsupport::TraceCapture;

// The simulator's test hooks, reached through the loader like the agent
// reaches the library. Each use takes and drops its own reference, so the
// tests never keep the library loaded behind the agent's back.
class Sim {
 public:
  static unsigned long long Calls(const char* pszFunction) {
    unsigned long long ullCalls = 0;
    With("KavelSim_GetCallCount",
         [&](void* pfn) { ullCalls = reinterpret_cast<KavelSim_GetCallCountFn>(pfn)(pszFunction); });
    return ullCalls;
  }
  static void ResetCounters() {
    With("KavelSim_ResetCounters", [](void* pfn) { reinterpret_cast<KavelSim_ResetCountersFn>(pfn)(); });
  }
  static unsigned OpenHandles() {
    unsigned n = 0;
    With("KavelSim_GetOpenHandleCount", [&](void* pfn) { n = reinterpret_cast<KavelSim_GetOpenHandleCountFn>(pfn)(); });
    return n;
  }
  // Reads the topology again (the library may stay mapped after unloading).
  static void ChangeTopology() {
    With("KavelSim_ChangeTopology",
         [](void* pfn) { EXPECT_EQ(reinterpret_cast<KavelSim_ChangeTopologyFn>(pfn)(), 0u); });
  }
  static void Reload() {
    With("KavelSim_Reload", [](void* pfn) { EXPECT_EQ(reinterpret_cast<KavelSim_ReloadFn>(pfn)(), 0u); });
  }
  static bool Loaded() { return tov::platform::GetDynamicLibrary().IsLoaded(L"kavelhapi.dll"); }

 private:
  template <typename F>
  static void With(const char* pszSymbol, F&& fn) {
    auto& loader = tov::platform::GetDynamicLibrary();
    tov::platform::ModuleHandle h = loader.Load(L"kavelhapi.dll");
    ASSERT_NE(h, nullptr);
    void* pfn = loader.Symbol(h, pszSymbol);
    if (pfn != nullptr) fn(pfn);
    loader.Free(h);
    ASSERT_NE(pfn, nullptr) << pszSymbol;
  }
};

// A small topology: adapter "eth2" (library name "kavel-eth2") with two
// targets, two VLANs and one virtual port; "faults" is spliced in as given.
inline std::string Topology(const std::string& strAdapterFaults = "{}", const std::string& strHbaName = "kavel-eth2",
                            const std::string& strLibraryFaults = "{}") {
  return R"({"faults": )" + strLibraryFaults + R"(, "adapters": [{"name": "eth2", "hba": {
    "name": ")" +
         strHbaName + R"(", "interfaceGuid": "{6B29FC40-CA47-1067-B31D-00DD010662DA}", "controllerId": 7,
    "port": {"wwpn": "20:00:00:1B:21:AA:BB:CC", "wwnn": "10:00:00:1B:21:AA:BB:CC"},
    "vports": [{"wwpn": "20:01:00:1B:21:AA:BB:CC"}],
    "targets": [
      {"wwpn": "50:06:01:60:3E:A0:11:01", "luns": [{"lun": 0, "size": "100MiB"}, {"lun": 1, "size": "8GiB"}]},
      {"wwpn": "50:06:01:61:3E:A0:11:01", "luns": [{"lun": 0, "size": "1GiB"}]}],
    "vlans": [{"id": 1002}, {"id": 1003}],
    "bootFlags": 0,
    "faults": )" +
         strAdapterFaults + R"(}}]})";
}

// The library mutex in a namespace of the test's own. Its
// object goes with this object, so a test that fails or throws half-way
// leaves nothing behind in the mutex folder.
class PrivateLibraryMutex {
 public:
  explicit PrivateLibraryMutex(const std::string& strNamespace) {
    setenv("TOV_MUTEX_NAMESPACE", strNamespace.c_str(), 1);
    m_strObject = tov::platform::NamedMutexObjectName(L"Global\\CHBAAPINTMUT");
  }
  ~PrivateLibraryMutex() {
    unlink(m_strObject.c_str());
    unsetenv("TOV_MUTEX_NAMESPACE");
  }
  PrivateLibraryMutex(const PrivateLibraryMutex&) = delete;
  PrivateLibraryMutex& operator=(const PrivateLibraryMutex&) = delete;

 private:
  std::string m_strObject;
};

// The folder, key store, mutex namespace and library state of one test;
// all of it is removed with the fixture, whatever way the test ended.
class HbaApiTest : public ::testing::Test {
 protected:
  HbaApiTest() {
    TraceFile::Instance();
    setenv("TOV_REGISTRY", (m_dir / "store.db").c_str(), 1);
    setenv("KAVELHAPI_STATE", (m_dir / "state.json").c_str(), 1);
  }
  void SetUp() override {
    UseTopology(Topology());
    TraceFile::Instance().Mark();
  }
  void TearDown() override { m_spHba.reset(); }

  // Takes effect at the library's next load; call before binding.
  void UseTopology(const std::string& strJson) {
    const fs::path path = m_dir / "topology.json";
    std::ofstream(path) << strJson;
    setenv("KAVELHAPI_TOPOLOGY", path.c_str(), 1);
  }

  // A bound CHBAAPIInt with an open handle of adapter eth2.
  HBA_HANDLE Open() {
    m_spHba = std::make_unique<CHBAAPIInt>();
    EXPECT_TRUE(m_spHba->InitHBAAPIMod());
    Sim::Reload();
    wchar_t szName[CHBAAPIInt::kAdapterNameChars] = {};
    EXPECT_TRUE(m_spHba->InitHBAAPIMod(L"\\DEVICE\\eth2", true, szName));
    HBA_HANDLE hAdapter = 0;
    EXPECT_TRUE(m_spHba->GetAdapterHandle(szName, &hAdapter));
    Sim::ResetCounters();
    TraceFile::Instance().Mark();
    return hAdapter;
  }

  static bool Traced(const std::string& strMessage) { return TraceFile::Instance().Has(strMessage); }
  static size_t TraceCount(const std::string& strMessage) { return TraceFile::Instance().Count(strMessage); }

  void SetDebugSetting(const wchar_t* pszName, DWORD dwValue) {
    CTovRegKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KAVEL\\Network_Services\\TOV2", true, false));
    ASSERT_TRUE(key.SetValue(L"Debugging", DWORD{1}));
    key.Close();
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KAVEL\\Network_Services\\Debug", true, false));
    ASSERT_TRUE(key.SetValue(pszName, dwValue));
  }

  testsupport::TempDir m_tempDir{"hbaapi"};
  const fs::path m_dir = m_tempDir.Path();
  PrivateLibraryMutex m_mutex{m_dir.filename().string()};
  // Declared last: the library binding goes before the mutex and folder.
  std::unique_ptr<CHBAAPIInt> m_spHba;
};

}  // namespace hbaapitest
