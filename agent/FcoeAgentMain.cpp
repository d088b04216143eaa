// The library's entry point and its one agent object. Only this file is
// linked into libFcoeAgnt.so alone, so that unit tests built from the same
// archive do not get an agent of their own.
#include "agent/FcoeAgentWin.h"

// Built after g_TovDebug (which has a lower init priority), destroyed before it.
__attribute__((init_priority(102))) CTovFcoeAgentWin g_FcoeAgent;

extern "C" TOV_API CTovFcoeAgentIntf* GetFcoeAgent() { return g_FcoeAgent.Initialize() ? &g_FcoeAgent : nullptr; }
