// The library's entry point and its one agent object. Only this file is
// linked into libFcoeAgnt.so alone, so that unit tests built from the same
// archive do not get an agent of their own.
#include "agent/FcoeAgentWin.h"

// Built after g_TovDebug (which has a lower init priority), destroyed before it.
__attribute__((init_priority(102))) CTovFcoeAgentWin g_FcoeAgent;

namespace {

// The agent's destructor alone would run too late in a host that links this
// library: the loader runs the finalisers of the libraries loaded later (the
// vendor library, the core agent) before this library's, so the agent would
// close adapter handles in a library that has torn itself down. A static
// object first built once the host is running is destroyed before all
// finalisers at exit, and, being registered for this library, at its
// dlclose too. (Not atexit: a sanitizer runtime may take that call and
// forget which library registered the handler.)
struct TearDownAtExit {
  TearDownAtExit() = default;
  TearDownAtExit(const TearDownAtExit&) = delete;
  TearDownAtExit& operator=(const TearDownAtExit&) = delete;
  ~TearDownAtExit() { g_FcoeAgent.TearDown(); }
};

void ArmTearDown() { static TearDownAtExit s_tearDown; }

}  // namespace

extern "C" TOV_API CTovFcoeAgentIntf* GetFcoeAgent() {
  ArmTearDown();
  return g_FcoeAgent.Initialize() ? &g_FcoeAgent : nullptr;
}
