// A connection to the system bus with sd-bus whose every step is bounded in
// time, shared by the platform's D-Bus clients.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace tov::platform {

std::uint64_t MonotonicUs();

// A part of a bus name, object path or interface between the dots: letters,
// digits and '_', not led by a digit (bDigitsOnly: digits only).
bool IsNamePart(std::string_view sv, bool bDigitsOnly);

// No flush on close: the clients only send calls whose replies they
// awaited, so nothing is left queued, and a flush could wait on a stalled
// bus without a bound.
struct BusCloser {
  void operator()(sd_bus* pBus) const { sd_bus_close_unref(pBus); }
};
using SharedBus = std::shared_ptr<sd_bus>;

struct MessageUnref {
  void operator()(sd_bus_message* pMsg) const { sd_bus_message_unref(pMsg); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

class BusError {
 public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&m_error); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  sd_bus_error* Get() { return &m_error; }

 private:
  sd_bus_error m_error{};  // SD_BUS_ERROR_NULL: a C compound literal, which C++ does not have
};

// Opens the system bus (address from DBUS_SYSTEM_BUS_ADDRESS when set) and
// waits for the handshake (authentication and Hello) to end; every later
// call through it waits at most usTimeout for its reply. 0, or a negative
// errno value with spBus empty.
int OpenSystemBus(std::uint64_t usTimeout, SharedBus& spBus);

}  // namespace tov::platform
