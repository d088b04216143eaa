// A library registered as the core agent that lacks the GetCoreAgentPvt
// export, as a broken or foreign installation would.
extern "C" __attribute__((visibility("default"))) int NotTheCoreAgent() { return 0; }
