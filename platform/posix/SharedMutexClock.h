// Time helpers of the process-shared mutexes (named mutexes, the key store's
// writer queue): their timed lock takes only real-time deadlines, because its
// monotonic variant is invisible to the thread sanitizer, while their waits
// are measured on the monotonic clock.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace tov::platform::posix {

constexpr std::uint64_t kNsPerMs = 1000000u;
constexpr std::uint64_t kNsPerSecond = 1000000000u;

inline std::uint64_t NowNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * kNsPerSecond + static_cast<std::uint64_t>(ts.tv_nsec);
}

// The real-time deadline qwNs from now, at the clock's full resolution.
inline timespec RealtimeAfter(std::uint64_t qwNs) {
  const std::uint64_t qwAt = NowNs(CLOCK_REALTIME) + qwNs;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(qwAt / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(qwAt % kNsPerSecond);
  return ts;
}

// The thread sanitizer's hook for the timed lock counts only a plain success
// as a lock; tell it about the ownership that an abandoned (EOWNERDEAD) wait
// hands over.
inline void NoteAbandonedLock([[maybe_unused]] pthread_mutex_t* pMutex) {
#if defined(__SANITIZE_THREAD__)
  __tsan_mutex_pre_lock(pMutex, 0);
  __tsan_mutex_post_lock(pMutex, 0, 0);
#endif
}

}  // namespace tov::platform::posix
