// Objects of the platform layer that are never destroyed.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tov::platform {

// Marks pObject as kept on purpose and returns it. The platform singletons
// are never destroyed, because the agent's static objects use them until
// the very end of an exit or unload. When the library is really unloaded,
// no mapped pointer reaches them any more; the leak checker is told that
// they, and what they hold, are left behind deliberately.
template <typename T>
T* KeptForProcess(T* pObject) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(pObject);
#endif
  return pObject;
}

}  // namespace tov::platform
