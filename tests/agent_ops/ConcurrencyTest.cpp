// Host threads enumerating every adapter while another thread creates and
// deletes virtual ports, inside one agent_host process; run under the thread
// sanitizer in CI (a report makes the host exit with a failure status).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/agent_ops/OpsMachine.h"

namespace fcoetest {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 15;

struct StressResult {
  int nTorn = -1, nCreated = -1, nDeleted = -1, nLeftover = -1;
};

// "stress torn N created N deleted N leftover N"
StressResult Parse(const std::string& strLine) {
  StressResult result;
  std::istringstream line(strLine);
  std::string strWord;
  line >> strWord >> strWord >> result.nTorn >> strWord >> result.nCreated >> strWord >> result.nDeleted >> strWord >>
      result.nLeftover;
  return result;
}

const std::string kStress = "stress:" + std::to_string(kThreads) + ":" + std::to_string(kRounds) + ":eth2";

TEST(ConcurrentHost, EnumerationsSeeWholeRecordsWhileVirtualPortsChange) {
  OpsMachine machine;
  Lines vecLines = machine.RunHost({"get", kStress});
  ASSERT_GE(vecLines.size(), 2u) << testing::PrintToString(vecLines);
  const StressResult result = Parse(vecLines[1]);
  EXPECT_EQ(result.nTorn, 0) << testing::PrintToString(vecLines);
  EXPECT_EQ(result.nCreated, kRounds);
  EXPECT_EQ(result.nDeleted, kRounds);
  // Every port made was deleted again, and the next enumeration shows it.
  EXPECT_EQ(result.nLeftover, 0);
}

// Two host processes change the same adapter at once: the cross-agent lock
// keeps their generated WWPNs apart, and neither sees a torn record.
TEST(ConcurrentHost, TwoProcessesChangingOneAdapter) {
  OpsMachine machine;
  machine.RunHost({"get"});  // writes the topology for both
  TestProcess first(AgentHostPath(), {AgentLibraryPath(), "get", kStress}, machine.Machine().Env());
  TestProcess second(AgentHostPath(), {AgentLibraryPath(), "get", kStress}, machine.Machine().Env());
  for (TestProcess* pHost : {&first, &second}) {
    Lines vecLines;
    ASSERT_EQ(pHost->Finish(&vecLines), 0);
    ASSERT_GE(vecLines.size(), 2u) << testing::PrintToString(vecLines);
    const StressResult result = Parse(vecLines[1]);
    EXPECT_EQ(result.nTorn, 0) << testing::PrintToString(vecLines);
    EXPECT_EQ(result.nCreated, kRounds);
    EXPECT_EQ(result.nDeleted, kRounds);
  }
  Lines vecPorts = machine.RunHost({"get", "enum:ports:eth2"});
  ASSERT_GE(vecPorts.size(), 2u);
  EXPECT_EQ(vecPorts[1], "enum ports 1 3") << testing::PrintToString(vecPorts);
}

}  // namespace
}  // namespace fcoetest
