// The fair floor of the walk benchmark builds the host's records itself; a
// ratio against it means something only while those records are the
// agent's. walk_check compares every record of both walks field by field
// and must find them equal on machines with every kind of port, LUNs that
// need READ CAPACITY(16), and the testbed's state check on and off; the
// comparison itself must name any field that differs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "bench/walk/TopologyGenerator.h"
#include "bench/walk/WalkRecords.h"
#include "tests/agent_ops/OpsMachine.h"

namespace fcoetest {
namespace {

std::string WalkCheckPath() {
  const char* pszBuild = std::getenv("FCOEAGENT_BUILD_DIR");
  return std::string(pszBuild != nullptr ? pszBuild : ".") + "/bench/walk/walk_check";
}

struct MachineCase {
  const char* pszName;
  const char* pszSize;      // generated NxVxTxL, or null
  const char* pszTopology;  // else this file under tests/agent_ops
  const char* pszStateCheck;
};

void PrintTo(const MachineCase& c, std::ostream* pOut) { *pOut << c.pszName; }

const MachineCase kMachines[] = {
    // Two adapters with virtual ports; every fourth LUN is 3 TiB.
    {"generated", "2x3x6x4", nullptr, "on"},
    {"generated_state_check_off", "2x3x6x4", nullptr, "off"},
    // Hand-written entries, and an adapter without FCoE beside the two.
    {"hand_written", nullptr, "two_adapters.json", "on"},
};

class FairFloorCheck : public ::testing::TestWithParam<MachineCase> {};

TEST_P(FairFloorCheck, EveryRecordEqualsTheAgents) {
  const MachineCase& c = GetParam();
  OpsMachine machine;
  if (c.pszSize != nullptr) {
    fcoebench::TopologySize size;
    std::string strError;
    ASSERT_TRUE(fcoebench::ParseTopologySize(c.pszSize, size, strError)) << strError;
    machine.Topology() = fcoebench::GenerateTopology(size);
  } else {
    machine.Topology() = nlohmann::json::parse(ReadFile(SourcePath(std::string("tests/agent_ops/") + c.pszTopology)));
  }
  WriteFile(machine.Machine().Env()["KAVELHAPI_TOPOLOGY"], machine.Topology().dump());
  auto mapEnv = machine.Machine().Env();
  mapEnv["KAVELHAPI_STATE_CHECK"] = c.pszStateCheck;
  int nStatus = -1;
  const Lines vecOutput = RunToEnd(WalkCheckPath(), {}, mapEnv, &nStatus);
  std::string strOutput;
  for (const std::string& strLine : vecOutput) strOutput += strLine + "\n";
  EXPECT_EQ(nStatus, 0) << strOutput;
  ASSERT_FALSE(vecOutput.empty());
  EXPECT_NE(vecOutput.front().find("every record equal"), std::string::npos) << strOutput;
}

INSTANTIATE_TEST_SUITE_P(Machines, FairFloorCheck, ::testing::ValuesIn(kMachines),
                         [](const auto& info) { return std::string(info.param.pszName); });

// One record of each kind, as walks of the same machine give them.
fcoebench::WalkRecords OneOfEach() {
  fcoebench::WalkRecords records;
  records.vecHBAs.emplace_back().strModel = L"FC-2000";
  records.vecFabrics.emplace_back().dwFabricNumber = 1;
  records.vecPorts.emplace_back().strWWN2 = L"20:00:00:1B:21:00:00:01";
  records.vecTargets.emplace_back().abLocalPortWWN[7] = 1;
  records.vecVLANs.emplace_back().dwVlanId = 1002;
  records.vecLUNs.emplace_back().strCapacity = L"8.00 GiB";
  records.vecStatistics.emplace_back().ullValue = 7;
  return records;
}

struct Change {
  const char* pszExpected;  // the start of the one difference reported
  void (*pfnChange)(fcoebench::WalkRecords&);
};

TEST(WalkRecordComparison, NamesTheOneFieldThatDiffers) {
  const Change kChanges[] = {
      {"HBAs[0].strModel: \"FC-2000\" / \"FC-2001\"", [](auto& r) { r.vecHBAs[0].strModel = L"FC-2001"; }},
      {"Fabrics[0].dwFabricNumber: 1 / 2", [](auto& r) { r.vecFabrics[0].dwFabricNumber = 2; }},
      {"Ports[0].strFabricName", [](auto& r) { r.vecPorts[0].strFabricName = L"Fabric 1"; }},
      {"Targets[0].abLocalPortWWN", [](auto& r) { r.vecTargets[0].abLocalPortWWN[0] = 0x20; }},
      {"VLANs[0].strVlanState", [](auto& r) { r.vecVLANs[0].strVlanState = L"Active"; }},
      {"LUNs[0].strCapacity: \"8.00 GiB\" / \"8.01 GiB\"", [](auto& r) { r.vecLUNs[0].strCapacity = L"8.01 GiB"; }},
      {"LUNs[0].ullFcpLun", [](auto& r) { r.vecLUNs[0].ullFcpLun = 1; }},
      {"Statistics[0].ullValue: 7 / 8", [](auto& r) { r.vecStatistics[0].ullValue = 8; }},
      {"Targets: 1 records / 2", [](auto& r) { r.vecTargets.emplace_back(); }},
  };
  const fcoebench::WalkRecords expected = OneOfEach();
  size_t nTotal = 0;
  EXPECT_TRUE(fcoebench::CompareRecords(expected, OneOfEach(), 10, nTotal).empty());
  EXPECT_EQ(nTotal, 0u);
  for (const Change& change : kChanges) {
    fcoebench::WalkRecords actual = OneOfEach();
    change.pfnChange(actual);
    const std::vector<std::string> vecDifferences = fcoebench::CompareRecords(expected, actual, 10, nTotal);
    ASSERT_EQ(vecDifferences.size(), 1u) << change.pszExpected;
    EXPECT_EQ(vecDifferences[0].rfind(change.pszExpected, 0), 0u) << vecDifferences[0];
    EXPECT_EQ(nTotal, 1u);
  }
}

}  // namespace
}  // namespace fcoetest
