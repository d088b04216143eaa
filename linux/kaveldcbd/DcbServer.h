// The IoControl object of the DCB service on D-Bus, shared by the testbed's
// service and the Linux edition's: names, methods and reply layout.
#pragma once

#include <systemd/sd-bus.h>

#include "linux/kaveldcbd/DcbAnswerSource.h"

namespace kaveldcb {

constexpr const char* kBusName = "com.kavel.KavelDCB";
constexpr const char* kObjectPath = "/com/kavel/KavelDCB/IoControl";
constexpr const char* kInterface = "com.kavel.KavelDCB.IoControl1";
constexpr const char* kErrorUnknownAdapter = "com.kavel.KavelDCB.Error.UnknownAdapter";

// Serves the three read-only queries from a source that outlives it. All
// calls run on the thread of the bus's event loop.
class DcbServer {
 public:
  explicit DcbServer(DcbAnswerSource& source) : m_source(source) {}
  ~DcbServer();

  DcbServer(const DcbServer&) = delete;
  DcbServer& operator=(const DcbServer&) = delete;

  // Registers the object on the bus; negative errno on failure.
  int Attach(sd_bus* pBus);

 private:
  static int OnGetDcbConfig(sd_bus_message* pCall, void* pUser, sd_bus_error* pError);
  static int OnGetAppOperState(sd_bus_message* pCall, void* pUser, sd_bus_error* pError);
  static int OnGetPfcState(sd_bus_message* pCall, void* pUser, sd_bus_error* pError);

  DcbAnswerSource& m_source;
  sd_bus_slot* m_pSlot = nullptr;
};

}  // namespace kaveldcb
