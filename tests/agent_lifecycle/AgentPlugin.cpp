// A plug-in of a host that does not link the agent library itself: the
// plug-in links it, so the agent library is loaded and unloaded with the
// plug-in (unload_host.cpp).
#include <cstdio>
#include <string>
#include <vector>

#include "FcoeAgent/FcoeAgentIntf.h"

namespace {

void Say(const std::string& strLine) {
  std::printf("%s\n", strLine.c_str());
  std::fflush(stdout);
}

}  // namespace

// Steps: "get" (GetFcoeAgent), "enum" (EnumerateHBAs over every adapter,
// which opens the adapter handles -> "enum OK COUNT"), "uninstall".
// Returns 0 when every step could run.
extern "C" __attribute__((visibility("default"))) int RunAgentSteps(int nSteps, char** apszSteps) {
  TOV_LOCK_INFO lockInfo{0x4321, 0, 0};
  CTovFcoeAgentIntf* pAgent = nullptr;
  for (int i = 0; i < nSteps; ++i) {
    const std::string strStep = apszSteps[i];
    if (strStep == "get") {
      pAgent = GetFcoeAgent();
      Say(pAgent != nullptr ? "get agent" : "get null");
    } else if (pAgent == nullptr) {
      return 1;
    } else if (strStep == "enum") {
      std::vector<TOV_FCOE_HBA> vecHBA;
      const bool bOk = pAgent->EnumerateHBAs(CTovString(), vecHBA, &lockInfo);
      Say("enum " + std::to_string(bOk ? 1 : 0) + " " + std::to_string(vecHBA.size()));
    } else if (strStep == "uninstall") {
      Say("uninstall " + std::to_string(pAgent->Uninstall(&lockInfo) ? 1 : 0));
    } else {
      return 1;
    }
  }
  return 0;
}
