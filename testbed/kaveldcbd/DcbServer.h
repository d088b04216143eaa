// The IoControl object of the simulated DCB service.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>

#include "DcbTopology.h"

namespace kaveldcb {

constexpr const char* kBusName = "com.kavel.KavelDCB";
constexpr const char* kObjectPath = "/com/kavel/KavelDCB/IoControl";
constexpr const char* kInterface = "com.kavel.KavelDCB.IoControl1";
constexpr const char* kErrorUnknownAdapter = "com.kavel.KavelDCB.Error.UnknownAdapter";

// Serves the three read-only queries from a topology that outlives it. All
// calls run on the thread of the bus's event loop.
class DcbServer {
 public:
  explicit DcbServer(const DcbTopology& topology) : m_topology(topology) {}
  ~DcbServer();

  DcbServer(const DcbServer&) = delete;
  DcbServer& operator=(const DcbServer&) = delete;

  // Registers the object on the bus; negative errno on failure.
  int Attach(sd_bus* pBus);

 private:
  static int OnGetDcbConfig(sd_bus_message* pCall, void* pUser, sd_bus_error* pError);
  static int OnGetAppOperState(sd_bus_message* pCall, void* pUser, sd_bus_error* pError);
  static int OnGetPfcState(sd_bus_message* pCall, void* pUser, sd_bus_error* pError);

  // Reads the adapter identifier and finds its answers; nullptr when the
  // error reply has been set.
  const AdapterAnswers* Lookup(sd_bus_message* pCall, sd_bus_error* pError) const;

  const DcbTopology& m_topology;
  sd_bus_slot* m_pSlot = nullptr;
};

}  // namespace kaveldcb
