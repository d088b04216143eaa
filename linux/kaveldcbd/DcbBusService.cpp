#include "linux/kaveldcbd/DcbBusService.h"

#include <signal.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "linux/kaveldcbd/DcbServer.h"

namespace kaveldcb {
namespace {

struct BusUnref {
  void operator()(sd_bus* pBus) const { sd_bus_flush_close_unref(pBus); }
};
struct EventUnref {
  void operator()(sd_event* pEvent) const { sd_event_unref(pEvent); }
};

int Fail(const DcbServiceOptions& options, const char* pszWhat, int r) {
  std::fprintf(stderr, "%s: %s: %s\n", options.strProgram.c_str(), pszWhat, std::strerror(-r));
  return 1;
}

int OpenBus(const std::string& strAddress, sd_bus** ppBus) {
  if (strAddress.empty()) return sd_bus_open_system(ppBus);
  sd_bus* pBus = nullptr;
  int r = sd_bus_new(&pBus);
  if (r >= 0) r = sd_bus_set_address(pBus, strAddress.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(pBus, 1);
  if (r >= 0) r = sd_bus_start(pBus);
  if (r < 0) {
    sd_bus_unref(pBus);
    return r;
  }
  *ppBus = pBus;
  return 0;
}

// Written only once the name is owned, so that whoever waits for the file
// knows the service can be called; renamed into place so it is never seen
// half written.
bool WritePidFile(const std::string& strPath) {
  const std::string strTemp = strPath + ".new";
  {
    std::ofstream out(strTemp, std::ios::trunc);
    out << getpid() << '\n';
    if (!out.flush()) return false;
  }
  return std::rename(strTemp.c_str(), strPath.c_str()) == 0;
}

// A null handler makes either signal end the loop.
int StopOnSignals(sd_event* pEvent) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  int r = 0;
  for (int nSignal : {SIGTERM, SIGINT}) {
    if (r >= 0) r = sd_event_add_signal(pEvent, nullptr, nSignal, nullptr, nullptr);
  }
  return r;
}

}  // namespace

int DcbBusService::Run(const DcbServiceOptions& options, DcbAnswerSource& source) {
  sd_event* pEvent = nullptr;
  int r = sd_event_default(&pEvent);
  std::unique_ptr<sd_event, EventUnref> spEvent(pEvent);
  if (r >= 0) r = StopOnSignals(pEvent);
  if (r < 0) return Fail(options, "event loop", r);
  sd_bus* pBus = nullptr;
  r = OpenBus(options.strAddress, &pBus);
  // Declared after the bus so that the object is unregistered first.
  std::unique_ptr<sd_bus, BusUnref> spBus(pBus);
  DcbServer server(source);
  if (r >= 0) r = sd_bus_attach_event(pBus, pEvent, SD_EVENT_PRIORITY_NORMAL);
  if (r < 0) return Fail(options, "cannot connect to the bus", r);
  // Losing the bus ends the service rather than leaving it orphaned.
  sd_bus_set_exit_on_disconnect(pBus, 1);
  r = server.Attach(pBus);
  if (r < 0) return Fail(options, "cannot register the object", r);
  r = sd_bus_request_name(pBus, kBusName, 0);
  if (r < 0) return Fail(options, "cannot own com.kavel.KavelDCB", r);
  if (!options.strPidFile.empty() && !WritePidFile(options.strPidFile)) {
    std::fprintf(stderr, "%s: cannot write %s\n", options.strProgram.c_str(), options.strPidFile.c_str());
    return 1;
  }
  // Ready means callable: the name is owned. Without NOTIFY_SOCKET (not
  // started by systemd) this does nothing.
  sd_notify(0, "READY=1");
  r = sd_event_loop(pEvent);
  sd_notify(0, "STOPPING=1");
  if (!options.strPidFile.empty()) std::remove(options.strPidFile.c_str());
  return r < 0 ? Fail(options, "event loop", r) : 0;
}

}  // namespace kaveldcb
