#include "platform/posix/SdBusConnection.h"

#include <time.h>

#include <cerrno>

namespace tov::platform {
namespace {

// Drives the handshake until the connection can carry calls, or the
// deadline passes.
int WaitUntilReady(sd_bus* pBus, std::uint64_t usTimeout) {
  const std::uint64_t usDeadline = MonotonicUs() + usTimeout;
  for (;;) {
    int r = sd_bus_is_ready(pBus);
    if (r != 0) {
      return r < 0 ? r : 0;
    }
    r = sd_bus_process(pBus, nullptr);
    if (r < 0) {
      return r;
    }
    if (r > 0) {
      continue;
    }
    const std::uint64_t usNow = MonotonicUs();
    if (usNow >= usDeadline) {
      return -ETIMEDOUT;
    }
    r = sd_bus_wait(pBus, usDeadline - usNow);
    if (r < 0 && r != -EINTR) {
      return r;
    }
  }
}

}  // namespace

bool IsNamePart(std::string_view sv, bool bDigitsOnly) {
  if (sv.empty()) {
    return false;
  }
  for (char c : sv) {
    const bool bDigit = c >= '0' && c <= '9';
    const bool bLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!bDigit && (bDigitsOnly || !bLetter)) {
      return false;
    }
  }
  return bDigitsOnly || !(sv.front() >= '0' && sv.front() <= '9');
}

std::uint64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000ull + static_cast<std::uint64_t>(ts.tv_nsec) / 1000ull;
}

int OpenSystemBus(std::uint64_t usTimeout, SharedBus& spBus) {
  spBus.reset();
  sd_bus* pBus = nullptr;
  int r = sd_bus_open_system(&pBus);
  if (r < 0) {
    return r;
  }
  SharedBus spShared(pBus, BusCloser());
  r = sd_bus_set_method_call_timeout(pBus, usTimeout);
  if (r >= 0) {
    r = WaitUntilReady(pBus, usTimeout);
  }
  if (r < 0) {
    return r;
  }
  spBus = std::move(spShared);
  return 0;
}

}  // namespace tov::platform
