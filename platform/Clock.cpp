/*
 * Picks the clock in use from one atomic pointer, falling back to the system clock while that is
 * null.
 */
#include "platform/Clock.h"

#include <atomic>

namespace tov::platform {
namespace {
std::atomic<Clock*> g_pClock{nullptr};
}  // namespace

Clock& GetClock() {
  Clock* pClock = g_pClock.load(std::memory_order_acquire);
  return pClock != nullptr ? *pClock : SystemClock();
}

Clock* SetClock(Clock* pClock) { return g_pClock.exchange(pClock, std::memory_order_acq_rel); }

}  // namespace tov::platform
