// Time as the agent sees it: a 32-bit millisecond tick, a high-resolution
// counter and sleeping. Behind an interface so that the cache and the
// service waits can be tested without real waiting.
#pragma once

#include <cstdint>

namespace tov::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, cut to 32 bits (wraps ~49.7 days).
  virtual std::uint32_t TickCount() = 0;
  // Nanoseconds of a monotonic counter.
  virtual std::uint64_t PerformanceCounter() = 0;
  virtual void SleepMs(std::uint32_t dwMs) = 0;
};

// The clock every component uses. Tests may install their own; the caller
// keeps ownership and restores the previous one (nullptr = the real clock).
Clock& GetClock();
Clock* SetClock(Clock* pClock);

// The real monotonic clock.
Clock& SystemClock();

}  // namespace tov::platform
