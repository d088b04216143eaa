// Every record of every listing, field by field, before and after virtual
// ports change, compared with the records an earlier build of the agent and
// testbed returned for the same machines (tests/agent_ops/*.golden.json).
// Guards the caches and indexes of the walk: they may make it cheaper, never
// change what it returns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "tests/agent_ops/OpsMachine.h"

namespace fcoetest {
namespace {

const char* const kKinds[] = {"hbas", "fabrics", "ports", "targets", "luns", "vlans", "stats"};

void DescribeEverything(Lines& vecSteps) {
  for (const char* pszKind : kKinds) vecSteps.push_back(std::string("describe:") + pszKind);
}

struct WalkCase {
  const char* pszName;
  const char* pszTopology;  // under tests/agent_ops
  const char* pszAdapter;   // where a virtual port is created and one deleted
  const char* pszNewWwpn;
  const char* pszDeletedWwpn;  // a virtual port of the topology
};

void PrintTo(const WalkCase& c, std::ostream* pOut) { *pOut << c.pszName; }

const WalkCase kCases[] = {
    {"hand_written", "two_adapters.json", "eth2", "20:07:00:1B:21:00:02:00", "20:02:00:1B:21:00:02:00"},
    {"generated", "generated_machine.json", "eth2", "20:09:00:1B:21:00:00:02", "20:01:00:1B:21:00:00:02"},
};

class WalkRecords : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkRecords, EveryListingMatchesTheGoldenRecords) {
  const WalkCase& c = GetParam();
  OpsMachine machine;
  machine.Topology() = nlohmann::json::parse(ReadFile(SourcePath(std::string("tests/agent_ops/") + c.pszTopology)));
  Lines vecSteps{"get"};
  DescribeEverything(vecSteps);
  vecSteps.push_back(std::string("createvport:") + c.pszAdapter + ":" + c.pszNewWwpn);
  DescribeEverything(vecSteps);
  vecSteps.push_back(std::string("deletevport:") + c.pszAdapter + ":" + c.pszDeletedWwpn);
  DescribeEverything(vecSteps);
  const Lines vecActual = machine.RunHost(vecSteps);

  const std::string strGolden = std::string("tests/agent_ops/") + c.pszName + ".golden.json";
  // FCOEAGENT_GOLDEN_OUT names a folder that receives what this build
  // returned, to review and take over as the new golden file when the
  // records are meant to change.
  if (const char* pszOut = std::getenv("FCOEAGENT_GOLDEN_OUT")) {
    WriteFile(std::string(pszOut) + "/" + c.pszName + ".golden.json", nlohmann::json(vecActual).dump(1) + "\n");
  }
  const Lines vecExpected = nlohmann::json::parse(ReadFile(SourcePath(strGolden))).get<Lines>();
  ASSERT_EQ(vecActual.size(), vecExpected.size());
  for (size_t i = 0; i < vecActual.size(); ++i) {
    ASSERT_EQ(vecActual[i], vecExpected[i]) << "line " << i + 1 << " of " << strGolden;
  }
}

INSTANTIATE_TEST_SUITE_P(Machines, WalkRecords, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.pszName); });

}  // namespace
}  // namespace fcoetest
