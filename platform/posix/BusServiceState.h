// Whether a service runs, as the system bus tells it, so that the question
// costs no process. A service of this system owns the bus name
// "com.kavel.<Name>" while it runs (the DCB service: com.kavel.KavelDCB);
// where systemd manages the machine, its unit (ServiceFileNames.h:
// kavel-dcbd.service, else "<name in lower case>.service") tells the state (ActiveState) of a service that has not
// taken its name (yet, or any more).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ServiceControl.h"

namespace tov::platform {

// Empty when the bus cannot tell: no bus, no systemd on it, or a unit
// systemd does not know; the init script answers then. Bounded by
// dwLimitMs.
std::optional<ServiceState> ServiceStateOnBus(const std::wstring& strService, std::uint32_t dwLimitMs);

}  // namespace tov::platform
