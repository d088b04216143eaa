/*
 * Looks up the current loader in one atomic pointer on each call; a reference obtained earlier
 * keeps naming the loader it was taken from.
 */
#include "platform/DynamicLibrary.h"

#include <atomic>

namespace tov::platform {
namespace {
std::atomic<DynamicLibrary*> g_pLibrary{nullptr};
}  // namespace

DynamicLibrary& GetDynamicLibrary() {
  DynamicLibrary* pLibrary = g_pLibrary.load(std::memory_order_acquire);
  return pLibrary != nullptr ? *pLibrary : SystemDynamicLibrary();
}

DynamicLibrary* SetDynamicLibrary(DynamicLibrary* pLibrary) {
  return g_pLibrary.exchange(pLibrary, std::memory_order_acq_rel);
}

}  // namespace tov::platform
