// kaveldcbd: the simulated DCB service. Owns "com.kavel.KavelDCB" on the
// system bus (or the bus given with --address) and answers the IoControl
// queries for each adapter of the topology file.
#include <signal.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "DcbServer.h"
#include "DcbTopology.h"

namespace {

struct BusUnref {
  void operator()(sd_bus* pBus) const { sd_bus_flush_close_unref(pBus); }
};
struct EventUnref {
  void operator()(sd_event* pEvent) const { sd_event_unref(pEvent); }
};

struct Options {
  std::string strTopology;
  std::string strAddress;
  std::string strPidFile;
};

int Fail(const char* pszWhat, int r) {
  std::fprintf(stderr, "kaveldcbd: %s: %s\n", pszWhat, std::strerror(-r));
  return 1;
}

int OpenBus(const std::string& strAddress, sd_bus** ppBus) {
  if (strAddress.empty()) {
    return sd_bus_open_system(ppBus);
  }
  sd_bus* pBus = nullptr;
  int r = sd_bus_new(&pBus);
  if (r >= 0) {
    r = sd_bus_set_address(pBus, strAddress.c_str());
  }
  if (r >= 0) {
    r = sd_bus_set_bus_client(pBus, 1);
  }
  if (r >= 0) {
    r = sd_bus_start(pBus);
  }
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
    if (!out.flush()) {
      return false;
    }
  }
  return std::rename(strTemp.c_str(), strPath.c_str()) == 0;
}

int Serve(const Options& opts, const kaveldcb::DcbTopology& topology) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigprocmask(SIG_BLOCK, &mask, nullptr);

  sd_event* pEvent = nullptr;
  int r = sd_event_default(&pEvent);
  std::unique_ptr<sd_event, EventUnref> spEvent(pEvent);
  // A null handler makes either signal end the loop.
  for (int nSignal : {SIGTERM, SIGINT}) {
    if (r >= 0) {
      r = sd_event_add_signal(pEvent, nullptr, nSignal, nullptr, nullptr);
    }
  }
  if (r < 0) {
    return Fail("event loop", r);
  }
  sd_bus* pBus = nullptr;
  r = OpenBus(opts.strAddress, &pBus);
  // Declared after the bus so that the object is unregistered first.
  std::unique_ptr<sd_bus, BusUnref> spBus(pBus);
  kaveldcb::DcbServer server(topology);
  if (r >= 0) {
    r = sd_bus_attach_event(pBus, pEvent, SD_EVENT_PRIORITY_NORMAL);
  }
  if (r < 0) {
    return Fail("cannot connect to the bus", r);
  }
  // Losing the bus ends the service rather than leaving it orphaned.
  sd_bus_set_exit_on_disconnect(pBus, 1);
  r = server.Attach(pBus);
  if (r < 0) {
    return Fail("cannot register the object", r);
  }
  r = sd_bus_request_name(pBus, kaveldcb::kBusName, 0);
  if (r < 0) {
    return Fail("cannot own com.kavel.KavelDCB", r);
  }
  if (!opts.strPidFile.empty() && !WritePidFile(opts.strPidFile)) {
    std::fprintf(stderr, "kaveldcbd: cannot write %s\n", opts.strPidFile.c_str());
    return 1;
  }
  r = sd_event_loop(pEvent);
  if (!opts.strPidFile.empty()) {
    std::remove(opts.strPidFile.c_str());
  }
  return r < 0 ? Fail("event loop", r) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  CLI::App app{"Simulated DCB service: answers DCB, APP and PFC queries from a topology file."};
  app.add_option("--topology", opts.strTopology, "Topology file (default: $KAVELHAPI_TOPOLOGY)");
  app.add_option("--address", opts.strAddress, "D-Bus address to serve on (default: the system bus)");
  app.add_option("--pidfile", opts.strPidFile, "File to write the process id to once the service is ready");
  CLI11_PARSE(app, argc, argv);

  if (opts.strTopology.empty()) {
    const char* pszEnv = std::getenv("KAVELHAPI_TOPOLOGY");
    opts.strTopology = pszEnv != nullptr ? pszEnv : "";
  }
  if (opts.strTopology.empty()) {
    std::fprintf(stderr, "kaveldcbd: no topology (use --topology or KAVELHAPI_TOPOLOGY)\n");
    return 2;
  }
  kaveldcb::DcbTopology topology;
  std::string strError;
  if (!topology.Load(opts.strTopology, strError)) {
    std::fprintf(stderr, "kaveldcbd: %s\n", strError.c_str());
    return 2;
  }
  return Serve(opts, topology);
}
