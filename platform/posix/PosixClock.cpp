#include <time.h>

#include <cerrno>

#include "platform/Clock.h"
#include "platform/KeptForProcess.h"

namespace tov::platform {
namespace {

std::uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

class PosixClock final : public Clock {
 public:
  std::uint32_t TickCount() override { return static_cast<std::uint32_t>(MonotonicNs() / 1000000ull); }
  std::uint64_t PerformanceCounter() override { return MonotonicNs(); }
  void SleepMs(std::uint32_t dwMs) override {
    timespec ts{static_cast<time_t>(dwMs / 1000), static_cast<long>(dwMs % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

Clock& SystemClock() {
  // Never destroyed, like the trace environment: the agent's tear-down at
  // exit writes trace lines, whose heads read the clock, after the static
  // objects built later than the agent's first use are gone.
  static PosixClock& clock = *KeptForProcess(new PosixClock);
  return clock;
}

}  // namespace tov::platform
