// The library's entry point and its one agent object. Only this file is
// linked into libFcoeAgnt.so alone, so that unit tests built from the same
// archive do not get an agent of their own.
#include <cstdlib>
#include <mutex>

#include "agent/FcoeAgentWin.h"

// Built after g_TovDebug (which has a lower init priority), destroyed before it.
__attribute__((init_priority(102))) CTovFcoeAgentWin g_FcoeAgent;

namespace {

// The agent's destructor alone would run too late in a host that links this
// library: the loader runs the finalisers of the libraries loaded later (the
// vendor library, the core agent) before this library's, so the agent would
// close adapter handles in a library that has torn itself down. A handler
// registered once the host is running comes before all finalisers at exit,
// and (atexit in a shared library being bound to it) runs at dlclose too.
void TearDownAgent() { g_FcoeAgent.TearDown(); }

std::once_flag g_onceTearDown;

}  // namespace

extern "C" TOV_API CTovFcoeAgentIntf* GetFcoeAgent() {
  std::call_once(g_onceTearDown, [] { std::atexit(TearDownAgent); });
  return g_FcoeAgent.Initialize() ? &g_FcoeAgent : nullptr;
}
