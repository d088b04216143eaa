// Fixture of the fabric, port, target and LUN tests: the objects are built
// from what the simulated vendor library (or, for SCSI answers it cannot
// give, a library of the test's own) reports through CHBAAPIInt.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/FcoeFabric.h"
#include "model/FcoeLUN.h"
#include "model/FcoePort.h"
#include "model/FcoeTarget.h"
#include "model/FcpMapping.h"
#include "platform/Clock.h"
#include "tests/hbaapi/HbaApiTestSupport.h"

namespace fabrictest {

using hbaapitest::Sim;

inline std::string Narrow(const CTovString& str) { return std::string(str.Str().begin(), str.Str().end()); }

inline std::string Text(unsigned int uId) {
  CTovString str;
  str.LoadCommonResString(uId);
  return Narrow(str);
}

// A tick the test moves by hand, so that "within 10 ms" does not depend on
// how fast the machine runs.
class ManualClock final : public tov::platform::Clock {
 public:
  std::uint32_t TickCount() override { return m_dwTick; }
  std::uint64_t PerformanceCounter() override { return std::uint64_t{m_dwTick} * 1000000u; }
  void SleepMs(std::uint32_t dwMs) override { m_dwTick += dwMs; }
  void Advance(std::uint32_t dwMs) { m_dwTick += dwMs; }

 private:
  std::uint32_t m_dwTick = 100000;
};

class FabricTest : public hbaapitest::HbaApiTest {
 protected:
  void SetUp() override {
    HbaApiTest::SetUp();
    m_pPreviousClock = tov::platform::SetClock(&m_clock);
  }
  void TearDown() override {
    // The objects point at the binding; they go first.
    m_vecFabrics.clear();
    tov::platform::SetClock(m_pPreviousClock);
    HbaApiTest::TearDown();
  }

  // Binds the library to adapter eth2 of strJson and builds its two fabrics
  // from the port list, as the HBA does. With bSharedMapping they get an FCP
  // target mapping shared by all targets, as the HBA hands them
  // (m_spMapping); without, each target reads the mapping itself.
  void Build(const std::string& strJson, bool bSharedMapping = false) {
    UseTopology(strJson);
    m_hAdapter = Open();
    m_spMapping = bSharedMapping ? std::make_shared<CTovFcpMapping>(m_spHba.get()) : nullptr;
    const int nPorts = m_spHba->GetPortsCount(m_hAdapter);
    ASSERT_GT(nPorts, 0);
    std::vector<unsigned char> buffer(KAVEL_PORT_LIST_BYTES(nPorts));
    auto* pList = reinterpret_cast<KAVEL_PORT_LIST*>(buffer.data());
    pList->dwNumberOfEntries = static_cast<HBA_UINT32>(nPorts);
    DWORD dwEntries = 0;
    ASSERT_TRUE(m_spHba->GetPorts(m_hAdapter, pList, dwEntries));
    for (DWORD dwKind : {CTovFcoeFabric::kKindPhysical, CTovFcoeFabric::kKindVirtual}) {
      m_vecFabrics.push_back(std::make_shared<CTovFcoeFabric>(m_spHba.get(), L"eth2", L"Kavel adapter info", m_hAdapter,
                                                              pList, dwEntries, dwKind, m_spMapping));
    }
    Sim::ResetCounters();
    hbaapitest::TraceFile::Instance().Mark();
  }

  CTovFcoeFabric& Fabric(DWORD dwKind) { return *m_vecFabrics.at(dwKind); }

  std::vector<std::shared_ptr<CTovFcoePort>> Ports(DWORD dwKind) {
    std::vector<std::shared_ptr<CTovFcoePort>> vec;
    EXPECT_TRUE(Fabric(dwKind).GetPorts(vec));
    return vec;
  }

  static TOV_FCOE_PORT Record(CTovFcoePort& port) {
    TOV_FCOE_PORT record;
    EXPECT_TRUE(port.Get(record));
    return record;
  }
  static TOV_FCOE_TARGET Record(CTovFcoeTarget& target) {
    TOV_FCOE_TARGET record;
    EXPECT_TRUE(target.Get(record));
    return record;
  }
  static TOV_FCOE_LUN Record(CTovFcoeLUN& lun) {
    TOV_FCOE_LUN record;
    EXPECT_TRUE(lun.Get(record));
    return record;
  }

  // Port WWN texts of the targets.
  static std::vector<std::string> TargetWWNs(const std::vector<std::shared_ptr<CTovFcoeTarget>>& vec) {
    std::vector<std::string> vecWWNs;
    for (const auto& sp : vec) vecWWNs.push_back(Narrow(Record(*sp).strPortWWN));
    return vecWWNs;
  }

  ManualClock m_clock;
  tov::platform::Clock* m_pPreviousClock = nullptr;
  HBA_HANDLE m_hAdapter = 0;
  std::vector<std::shared_ptr<CTovFcoeFabric>> m_vecFabrics;
  std::shared_ptr<CTovFcpMapping> m_spMapping;
};

}  // namespace fabrictest
