// A management host in miniature: loads libFcoeAgnt.so with dlopen, takes
// the agent from GetFcoeAgent and runs the steps named on its command line,
// printing one line per step. Each test case runs it afresh, because the
// agent is process-wide state that a case must see from its very start.
//
//   agent_host LIBRARY STEP...
//   get          GetFcoeAgent             -> "get agent" | "get null"
//   get2         two threads at once      -> "get2 same|different agent|null agent|null"
//   uninstall    Uninstall on the agent   -> "uninstall 1"
//   cast         dynamic_cast to the apply-cycle part -> "cast ok" | "cast failed"
//   wait         WaitForApplyDone; prints "waiting" first -> "wait MS"
//   startlock    StartLock                -> "startlock ERR LOCKED" (ERR in hex)
//   donelock     DoneLock                 -> "donelock ERR"
//   rebind       GetCoreAgntPvt again     -> "rebind"
//   unloaddev    ApplyDone_UnloadDevice   -> "unloaddev ERR DETAIL"
//   maps         the agent's libraries this process maps -> "mapped NAME..."
//   cycle:THREADS:ROUNDS
//                THREADS threads enumerate every adapter without pause while
//                this one runs Uninstall and GetFcoeAgent ROUNDS times
//                -> "cycle ROUNDS same" (or "different" when a
//                GetFcoeAgent handed out another pointer)
// Operation steps take their arguments after ':' (tests/agent_ops/HostOperations.h):
//   enum:KIND[:ADAPTER], createvport:ADAPTER[:WWPN], deletevport:ADAPTER:WWPN,
//   genwwpn:ADAPTER, refresh:ADAPTER, stress:THREADS:ROUNDS:ADAPTER
// The host links the library only for the exported classes (CTovString and
// the type information dynamic_cast needs); the agent comes from dlopen.
#include <dlfcn.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Common/Src/TovNetAgentPvt.h"
#include "FcoeAgent/FcoeAgentIntf.h"
#include "tests/agent_lifecycle/MappedLibraries.h"
#include "tests/agent_ops/HostOperations.h"

namespace {

struct Host {
  PFN_GetFcoeAgent pfnGet = nullptr;
  CTovFcoeAgentIntf* pAgent = nullptr;  // the last non-null agent
  TOV_LOCK_INFO lockInfo{0x1234, 0, 0};
  fcoetest::HostOperations operations{lockInfo};
};

void Say(const std::string& strLine) {
  std::printf("%s\n", strLine.c_str());
  std::fflush(stdout);
}

const char* Name(CTovFcoeAgentIntf* p) { return p != nullptr ? "agent" : "null"; }

std::string Hex(std::uint32_t dw) {
  char szBuffer[16];
  std::snprintf(szBuffer, sizeof szBuffer, "%x", dw);
  return szBuffer;
}

CTovNetAgentPvt* Pvt(Host& host) { return dynamic_cast<CTovNetAgentPvt*>(host.pAgent); }

void GetTwice(Host& host) {
  CTovFcoeAgentIntf* apAgent[2] = {nullptr, nullptr};
  std::barrier sync(2);
  auto run = [&](int i) {
    sync.arrive_and_wait();
    apAgent[i] = host.pfnGet();
  };
  std::thread first(run, 0);
  std::thread second(run, 1);
  first.join();
  second.join();
  if (apAgent[0] != nullptr) host.pAgent = apAgent[0];
  Say(std::string("get2 ") + (apAgent[0] == apAgent[1] ? "same " : "different ") + Name(apAgent[0]) + " " +
      Name(apAgent[1]));
}

void Wait(Host& host, CTovNetAgentPvt* pPvt) {
  Say("waiting");
  auto start = std::chrono::steady_clock::now();
  pPvt->WaitForApplyDone(&host.lockInfo);
  auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  Say("wait " + std::to_string(nMs.count()));
}

// One pass over every adapter, through discovery in the core agent and
// reads in the vendor library: both parts that the agent rebinds are in use.
void EnumerateOnce(CTovFcoeAgentIntf& agent, TOV_LOCK_INFO lockInfo) {
  std::vector<TOV_FCOE_HBA> vecHBA;
  agent.EnumerateHBAs(CTovString(), vecHBA, &lockInfo);
  std::vector<TOV_FCOE_PORT> vecPort;
  agent.EnumeratePorts(CTovString(), vecPort, &lockInfo);
  std::vector<TOV_FCOE_LUN> vecLUN;
  agent.EnumerateLUNs(CTovString(), vecLUN, &lockInfo);
  CTovString strWWPN;
  CTovString strUnused;
  for (const TOV_FCOE_HBA& hba : vecHBA) agent.GenerateVPortWWPN(hba.strAdapterName, strWWPN, strUnused, &lockInfo);
}

// Each round waits until the threads made one more pass, so that every
// Uninstall and GetFcoeAgent meets threads inside the agent.
void Cycle(Host& host, int nThreads, int nRounds) {
  CTovFcoeAgentIntf* pAgent = host.pAgent;
  std::atomic<bool> bStop{false};
  std::atomic<long> nPasses{0};
  std::vector<std::thread> vecThreads;
  for (int i = 0; i < nThreads; ++i) {
    vecThreads.emplace_back([&] {
      while (!bStop.load()) {
        EnumerateOnce(*pAgent, host.lockInfo);
        ++nPasses;
      }
    });
  }
  int nSame = 0;
  for (int i = 0; i < nRounds; ++i) {
    const long nSeen = nPasses.load();
    while (nPasses.load() == nSeen) std::this_thread::yield();
    pAgent->Uninstall(&host.lockInfo);
    if (host.pfnGet() == pAgent) ++nSame;
  }
  bStop = true;
  for (std::thread& thread : vecThreads) thread.join();
  Say("cycle " + std::to_string(nRounds) + (nSame == nRounds ? " same" : " different"));
}

bool RunCycle(Host& host, const std::string& strStep) {
  const size_t nColon = strStep.find(':', 6);
  if (nColon == std::string::npos) return false;
  Cycle(host, std::stoi(strStep.substr(6, nColon - 6)), std::stoi(strStep.substr(nColon + 1)));
  return true;
}

// False for an unknown step or one that needs an agent the host lacks.
bool RunStep(Host& host, const std::string& strStep) {
  if (strStep == "get") {
    CTovFcoeAgentIntf* p = host.pfnGet();
    if (p != nullptr) host.pAgent = p;
    Say(std::string("get ") + Name(p));
    return true;
  }
  if (strStep == "get2") {
    GetTwice(host);
    return true;
  }
  if (strStep == "maps") {
    Say(fcoetest::MappedLibraries());
    return true;
  }
  if (host.pAgent == nullptr) return false;
  if (strStep.rfind("cycle:", 0) == 0) return RunCycle(host, strStep);
  if (strStep.find(':') != std::string::npos) {
    return host.operations.Run(*host.pAgent, strStep);
  }
  if (strStep == "uninstall") {
    Say("uninstall " + std::to_string(host.pAgent->Uninstall(&host.lockInfo) ? 1 : 0));
    return true;
  }
  CTovNetAgentPvt* pPvt = Pvt(host);
  if (strStep == "cast") {
    Say(pPvt != nullptr ? "cast ok" : "cast failed");
    return true;
  }
  if (pPvt == nullptr) return false;
  if (strStep == "wait") {
    Wait(host, pPvt);
  } else if (strStep == "startlock") {
    bool bLocked = false;
    TOV_RESULT result = pPvt->StartLock(&host.lockInfo, &bLocked);
    Say("startlock " + Hex(result.ulErrCode) + " " + (bLocked ? "1" : "0"));
  } else if (strStep == "donelock") {
    Say("donelock " + Hex(pPvt->DoneLock(&host.lockInfo).ulErrCode));
  } else if (strStep == "rebind") {
    pPvt->GetCoreAgntPvt();
    Say("rebind");
  } else if (strStep == "unloaddev") {
    bool bReboot = false;
    TOV_RESULT result = pPvt->ApplyDone_UnloadDevice(&bReboot);
    Say("unloaddev " + Hex(result.ulErrCode) + " " + Hex(result.ulDetail));
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: agent_host LIBRARY STEP...\n");
    return 2;
  }
  void* hLibrary = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (hLibrary == nullptr) {
    std::fprintf(stderr, "agent_host: %s\n", dlerror());
    return 2;
  }
  Host host;
  host.pfnGet = reinterpret_cast<PFN_GetFcoeAgent>(dlsym(hLibrary, "GetFcoeAgent"));
  if (host.pfnGet == nullptr) {
    std::fprintf(stderr, "agent_host: no GetFcoeAgent in %s\n", argv[1]);
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    if (!RunStep(host, argv[i])) {
      std::fprintf(stderr, "agent_host: cannot run step %s\n", argv[i]);
      return 3;
    }
  }
  // The library stays loaded: the agent is destroyed at exit like in a host
  // that ends without unloading it.
  return 0;
}
