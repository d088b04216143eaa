// libwalk_slow_clock.so: preloaded into walk_check under callgrind, makes
// CLOCK_MONOTONIC run WALK_CLOCK_SLOWDOWN times slower (from its first
// reading on), so that the agent's 10 ms cache periods last about as long,
// measured in the work done, as they do outside the profiler. Without it
// every value would expire many times within one profiled walk and be read
// again, which the agent does not do at full speed.
#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>

namespace {

using ClockGetTime = int (*)(clockid_t, timespec*);

std::int64_t Nanoseconds(const timespec& ts) { return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec; }

}  // namespace

// Exported whatever the build's default visibility: the loader must find it.
extern "C" __attribute__((visibility("default"))) int clock_gettime(clockid_t clock, timespec* pTime) {
  static const auto pfnNext = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
  static const std::int64_t nSlowdown = [] {
    const char* psz = std::getenv("WALK_CLOCK_SLOWDOWN");
    const long n = psz != nullptr ? std::strtol(psz, nullptr, 10) : 1;
    return n > 1 ? std::int64_t{n} : std::int64_t{1};
  }();
  const int nResult = pfnNext(clock, pTime);
  if (nResult != 0 || clock != CLOCK_MONOTONIC || nSlowdown == 1) return nResult;
  static const std::int64_t nStart = Nanoseconds(*pTime);
  const std::int64_t nSlow = nStart + (Nanoseconds(*pTime) - nStart) / nSlowdown;
  pTime->tv_sec = static_cast<time_t>(nSlow / 1000000000);
  pTime->tv_nsec = static_cast<long>(nSlow % 1000000000);
  return 0;
}
