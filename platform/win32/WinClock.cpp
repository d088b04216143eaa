#include <windows.h>

#include "platform/Clock.h"
#include "platform/KeptForProcess.h"

namespace tov::platform {
namespace {

class WinClock final : public Clock {
 public:
  WinClock() { QueryPerformanceFrequency(&m_frequency); }

  std::uint32_t TickCount() override { return GetTickCount(); }

  // Whole seconds and the remainder are scaled apart so that the product
  // cannot overflow for any counter value.
  std::uint64_t PerformanceCounter() override {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const auto ullTicks = static_cast<std::uint64_t>(now.QuadPart);
    const auto ullFrequency = static_cast<std::uint64_t>(m_frequency.QuadPart);
    if (ullFrequency == 0) return 0;
    return ullTicks / ullFrequency * 1000000000ull + ullTicks % ullFrequency * 1000000000ull / ullFrequency;
  }

  void SleepMs(std::uint32_t dwMs) override { Sleep(dwMs); }

 private:
  LARGE_INTEGER m_frequency{};
};

}  // namespace

Clock& SystemClock() {
  // Never destroyed: trace lines written while the process unloads the agent
  // still read the clock.
  static WinClock& clock = *KeptForProcess(new WinClock);
  return clock;
}

}  // namespace tov::platform
