// Several threads reading one HBA at once, as a host calling the agent from
// many threads does. The real clock runs, so the lists are refreshed (and
// the adapter re-opened) while other threads read them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "HbaFixture.h"
#include "model/FcoeFabric.h"
#include "model/FcoePort.h"
#include "model/FcoeVLAN.h"

namespace hbatest {
namespace {

using HbaConcurrencyTest = HbaTest;

TEST_F(HbaConcurrencyTest, ThreadsReadFabricsPortsVlansAndTheRecordAtOnce) {
  json adapter = Adapter("eth2");
  // An offline port keeps the record fill away from the DCB service.
  adapter["hba"]["port"]["state"] = "offline";
  adapter["hba"]["vports"] = {{{"wwpn", "20:01:00:1B:21:AA:BB:CC"}}, {{"wwpn", "20:02:00:1B:21:AA:BB:CC"}}};
  adapter["hba"]["vlans"] = {{{"id", 1002}}, {{"id", 1003}}};
  UseAdapters(json::array({adapter}));
  CTovFcoeHBA& hba = MakeHBA("eth2");

  constexpr int kThreads = 6;
  constexpr int kRounds = 60;
  std::atomic<int> nWrong{0};
  std::vector<std::thread> vecThreads;
  for (int t = 0; t < kThreads; ++t) {
    vecThreads.emplace_back([&hba, &nWrong, t] {
      for (int i = 0; i < kRounds; ++i) {
        switch ((t + i) % 4) {
          case 0: {
            std::vector<std::shared_ptr<CTovFcoeFabric>> vec;
            if (!hba.GetFabrics(vec) || vec.size() != 2) ++nWrong;
            break;
          }
          case 1: {
            std::vector<std::shared_ptr<CTovFcoePort>> vec;
            TOV_FCOE_PORT record;
            if (!hba.GetPorts(vec) || vec.size() != 3 || !vec[2]->Get(record) ||
                Narrow(record.strWWN2) != "20:02:00:1B:21:AA:BB:CC") {
              ++nWrong;
            }
            break;
          }
          case 2: {
            std::vector<std::shared_ptr<CTovFcoeVLAN>> vec;
            TOV_FCOE_VLAN record;
            if (!hba.GetVLANs(vec) || vec.size() != 2 || !vec[1]->Get(record) || record.dwVlanId != 1003) ++nWrong;
            break;
          }
          default: {
            TOV_FCOE_HBA record;
            if (!hba.GetHBA(record) || Narrow(record.strLinkStatus) != Text(1167)) ++nWrong;
            break;
          }
        }
      }
    });
  }
  for (std::thread& thread : vecThreads) thread.join();
  EXPECT_EQ(nWrong.load(), 0);
  EXPECT_EQ(Sim::OpenHandles(), 1u) << "re-opening closed every earlier handle";
}

}  // namespace
}  // namespace hbatest
