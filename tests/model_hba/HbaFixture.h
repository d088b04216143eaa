// Fixture of the HBA and VLAN tests: CTovFcoeHBA objects built over the real
// binding to the simulated vendor library, with a topology, a sysfs tree and
// a key store of the test's own. The DCB service is stopped (its script
// folder is empty) unless a test starts it.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/FcoeHBA.h"
#include "tests/cache/TestClock.h"
#include "tests/hbaapi/HbaApiTestSupport.h"

namespace hbatest {

using hbaapitest::Sim;
using hbaapitest::TraceFile;
using json = nlohmann::json;
namespace fs = std::filesystem;

inline std::string Narrow(const std::wstring& str) { return std::string(str.begin(), str.end()); }
inline std::string Narrow(const CTovString& str) { return Narrow(str.Str()); }
inline std::string Text(unsigned int uId) {
  CTovString str;
  str.LoadCommonResString(uId);
  return Narrow(str);
}

constexpr const char* kAdapterInfo = "PCI\\VEN_8086&DEV_10FB\\0000031B21AABBCC00";

// Adapter strName of a topology: an online 10 Gbit/s physical port and
// everything else as the test adds it to ["hba"].
inline json Adapter(const std::string& strName, const std::string& strGuid = "") {
  return json{{"name", strName},
              {"fcoe", true},
              {"hba",
               {{"name", "kavel-" + strName},
                {"interfaceGuid", strGuid},
                {"attributes", {{"model", "KV-FC2000"}}},
                {"port",
                 {{"wwpn", "20:00:00:1B:21:AA:BB:CC"},
                  {"wwnn", "10:00:00:1B:21:AA:BB:CC"},
                  {"fcId", 65793},
                  {"state", "online"},
                  {"speed", 4}}}}}};
}

// One of the HBA's lists, read through pfn (GetFabrics, GetPorts, ...).
template <typename T>
std::vector<std::shared_ptr<T>> List(CTovFcoeHBA& hba, bool (CTovFcoeHBA::*pfn)(std::vector<std::shared_ptr<T>>&)) {
  std::vector<std::shared_ptr<T>> vec;
  EXPECT_TRUE((hba.*pfn)(vec));
  return vec;
}

class HbaTest : public hbaapitest::HbaApiTest {
 protected:
  void SetUp() override {
    HbaApiTest::SetUp();
    KeepLibraryLoaded();
    m_sysfs = m_dir / "sys";
    fs::create_directories(m_sysfs / "class" / "net");
    setenv("SYSFS_PATH", m_sysfs.c_str(), 1);
    fs::create_directories(m_dir / "initd");
    setenv("TOV_INITD_DIR", (m_dir / "initd").c_str(), 1);
  }
  void TearDown() override {
    m_vecHBAs.clear();
    if (m_spHba) {
      EXPECT_EQ(Sim::OpenHandles(), 0u) << "a destroyed HBA closes its handle";
    }
    unsetenv("SYSFS_PATH");
    unsetenv("TOV_INITD_DIR");
    HbaApiTest::TearDown();
  }

  void UseAdapters(const json& adapters) { UseTopology(json{{"adapters", adapters}}.dump()); }

  // Binds the library (reading the current topology) once per test.
  CHBAAPIInt* Binding() {
    if (!m_spHba) {
      m_spHba = std::make_unique<CHBAAPIInt>();
      EXPECT_TRUE(m_spHba->InitHBAAPIMod());
      Sim::Reload();
    }
    return m_spHba.get();
  }

  // A new HBA object for adapter strName; counters and the trace start
  // after its construction.
  CTovFcoeHBA& MakeHBA(const std::string& strName) {
    CHBAAPIInt* pBinding = Binding();
    m_vecHBAs.push_back(std::make_unique<CTovFcoeHBA>(pBinding, CTovString(hbaapitest::Wide(strName).c_str()),
                                                      CTovString(hbaapitest::Wide(kAdapterInfo + strName).c_str())));
    Sim::ResetCounters();
    TraceFile::Instance().Mark();
    return *m_vecHBAs.back();
  }

  // A network device of the sysfs tree whose "device" link ends in
  // strBusName ("" = no link), registered under strGuid ("" = no key).
  void AddNetDevice(const std::string& strDevice, const std::string& strBusName, const std::string& strGuid) {
    const fs::path dev = m_sysfs / "class" / "net" / strDevice;
    fs::create_directories(dev);
    if (!strBusName.empty()) {
      const fs::path target = m_sysfs / "devices" / "pci0000:00" / strBusName;
      fs::create_directories(target);
      fs::create_symlink(fs::relative(target, dev), dev / "device");
    }
    if (!strGuid.empty()) {
      CTovRegKey key;
      const std::wstring strKey =
          L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" +
          hbaapitest::Wide(strDevice);
      ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, strKey.c_str(), true, false));
      ASSERT_TRUE(key.SetValue(L"NetCfgInstanceId", CTovString(hbaapitest::Wide(strGuid).c_str()), false));
    }
  }

  static TOV_FCOE_HBA Record(CTovFcoeHBA& hba) {
    TOV_FCOE_HBA record;
    EXPECT_TRUE(hba.GetHBA(record));
    return record;
  }

  static bool Traced(const std::string& str) { return TraceFile::Instance().Has(str); }
  static bool TracedPart(const std::string& str) {
    for (const std::string& strLine : TraceFile::Instance().Messages()) {
      if (strLine.find(str) != std::string::npos) return true;
    }
    return false;
  }

  // These tests do not unload the library; each binding re-reads the
  // topology through Sim::Reload. The simulator frees its state on unload
  // only when no handle is open and keeps its instance lock for good, which
  // the leak checker would report after every unload.
  static void KeepLibraryLoaded() {
    static const tov::platform::ModuleHandle s_hLibrary = tov::platform::GetDynamicLibrary().Load(L"kavelhapi.dll");
    ASSERT_NE(s_hLibrary, nullptr);
  }

  fs::path m_sysfs;
  std::vector<std::unique_ptr<CTovFcoeHBA>> m_vecHBAs;
};

}  // namespace hbatest
