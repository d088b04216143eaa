/*
 * Hands out the trace environment: the one installed through an atomic pointer, or the system's
 * while that pointer is null.
 */
#include "platform/TraceEnv.h"

#include <atomic>

namespace tov::platform {
namespace {
std::atomic<TraceEnv*> g_pEnv{nullptr};
}  // namespace

TraceEnv& GetTraceEnv() {
  TraceEnv* pEnv = g_pEnv.load(std::memory_order_acquire);
  return pEnv != nullptr ? *pEnv : SystemTraceEnv();
}

TraceEnv* SetTraceEnv(TraceEnv* pEnv) { return g_pEnv.exchange(pEnv, std::memory_order_acq_rel); }

}  // namespace tov::platform
