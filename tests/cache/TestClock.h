// A clock the test sets by hand, installed for the lifetime of the object.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Clock.h"

class TestClock final : public tov::platform::Clock {
 public:
  explicit TestClock(std::uint32_t dwStart = 1000) : m_dwNow(dwStart) { m_pPrevious = tov::platform::SetClock(this); }
  ~TestClock() override { tov::platform::SetClock(m_pPrevious); }

  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  // Every TickCount() call moves the clock on by dwStep (0 = stands still).
  void SetStep(std::uint32_t dwStep) { m_dwStep = dwStep; }
  void Set(std::uint32_t dwNow) { m_dwNow = dwNow; }
  void Advance(std::uint32_t dwMs) { m_dwNow += dwMs; }

  std::uint32_t TickCount() override { return m_dwNow.fetch_add(m_dwStep); }
  std::uint64_t PerformanceCounter() override { return std::uint64_t{m_dwNow.load()} * 1000000u; }
  void SleepMs(std::uint32_t dwMs) override { Advance(dwMs); }

 private:
  std::atomic<std::uint32_t> m_dwNow;
  std::atomic<std::uint32_t> m_dwStep{0};
  tov::platform::Clock* m_pPrevious = nullptr;
};
