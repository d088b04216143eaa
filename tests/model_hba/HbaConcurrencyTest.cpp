// Several threads reading one HBA at once, as a host calling the agent from
// many threads does. The real clock runs, so the lists are refreshed (and
// the adapter re-opened) while other threads read them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "HbaFixture.h"
#include "model/FcoeFabric.h"
#include "model/FcoePort.h"
#include "model/FcoeTarget.h"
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

// The library forgets the adapter's handles while threads read: each reader
// sees the old handle or the new one, the adapter is reopened, and once the
// library stops forgetting, every query reads the whole adapter again.
TEST_F(HbaConcurrencyTest, HandleForgottenWhileThreadsReadIsReopened) {
  json adapter = Adapter("eth2");
  adapter["hba"]["port"]["state"] = "offline";
  adapter["hba"]["vports"] = {{{"wwpn", "20:01:00:1B:21:AA:BB:CC"}}};
  adapter["hba"]["targets"] = {{{"wwpn", "50:06:01:60:3E:A0:11:01"}, {"luns", {{{"size", "1GiB"}}}}}};
  UseAdapters(json::array({adapter}));
  CTovFcoeHBA& hba = MakeHBA("eth2");
  auto& loader = tov::platform::GetDynamicLibrary();
  const tov::platform::ModuleHandle hLibrary = loader.Load(L"kavelhapi.dll");
  ASSERT_NE(hLibrary, nullptr);
  auto* pfnInvalidate =
      reinterpret_cast<KavelSim_InvalidateHandlesFn>(loader.Symbol(hLibrary, "KavelSim_InvalidateHandles"));
  ASSERT_NE(pfnInvalidate, nullptr);

  auto fnWhole = [&hba] {
    std::vector<std::shared_ptr<CTovFcoeTarget>> vecTargets;
    std::vector<std::shared_ptr<CTovFcoePort>> vecPorts;
    TOV_FCOE_HBA record;
    return hba.GetTargets(vecTargets) && vecTargets.size() == 1 && hba.GetPorts(vecPorts) && vecPorts.size() == 2 &&
           hba.GetHBA(record) && !record.strPortWWN.IsEmpty();
  };
  std::atomic<bool> bStop{false};
  std::vector<std::thread> vecThreads;
  for (int t = 0; t < 4; ++t) {
    vecThreads.emplace_back([&] {
      while (!bStop.load()) fnWhole();  // may fail while the handle is forgotten again and again
    });
  }
  for (int i = 0; i < 20; ++i) {
    pfnInvalidate();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  bStop = true;
  for (std::thread& thread : vecThreads) thread.join();
  loader.Free(hLibrary);
  std::this_thread::sleep_for(std::chrono::milliseconds(CTovFcoeHBA::kRefreshPeriodMs + 1));
  EXPECT_TRUE(fnWhole());
  EXPECT_EQ(Sim::OpenHandles(), 1u);
}

}  // namespace
}  // namespace hbatest
