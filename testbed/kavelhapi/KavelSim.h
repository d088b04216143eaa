/*
 * KavelSim.h - test hooks of the simulated vendor library libkavelhapi.so.
 *
 * Tests and benchmarks find these with dlsym (or link the library) to see how
 * often the agent called into the library and to start from a clean slate.
 * Function names are those of the library's exports (KAVEL_GetTargetList,
 * HBA_RegisterLibraryV2) and, for the table handlers, the SNIA function they
 * implement (HBA_GetAdapterAttributes, HBA_ScsiReadCapacityV2, ...).
 */
#ifndef FCOEAGENT_TESTBED_KAVELSIM_H
#define FCOEAGENT_TESTBED_KAVELSIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Calls of pszFunction since load or the last KavelSim_ResetCounters,
 * including failed and fault-injected ones; 0 for an unknown name. */
unsigned long long KavelSim_GetCallCount(const char* pszFunction);

/* Zeroes every call counter and restarts every fault's skip/count window. */
void KavelSim_ResetCounters(void);

/* Reads KAVELHAPI_TOPOLOGY / KAVELHAPI_STATE again and closes every open
 * handle. Returns 0, or 1 when the topology cannot be used (reason on stderr). */
unsigned int KavelSim_Reload(void);

/* Reads KAVELHAPI_TOPOLOGY again and keeps the open handles, as when units
 * change behind an adapter that stays open (a LUN resized, another array
 * behind a port). The new topology must list the adapters in the same
 * order. Returns 0, or 1 when it cannot be used (the old one then stays). */
unsigned int KavelSim_ChangeTopology(void);

/* Adapter handles currently open (not yet closed with CloseAdapter). */
unsigned int KavelSim_GetOpenHandleCount(void);

/* Forgets every open handle, as a driver reset would: calls with them then
 * answer HBA_STATUS_ERROR_INVALID_HANDLE until the adapter is opened again. */
void KavelSim_InvalidateHandles(void);

typedef unsigned long long (*KavelSim_GetCallCountFn)(const char*);
typedef void (*KavelSim_ResetCountersFn)(void);
typedef unsigned int (*KavelSim_ReloadFn)(void);
typedef unsigned int (*KavelSim_ChangeTopologyFn)(void);
typedef unsigned int (*KavelSim_GetOpenHandleCountFn)(void);
typedef void (*KavelSim_InvalidateHandlesFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* FCOEAGENT_TESTBED_KAVELSIM_H */
