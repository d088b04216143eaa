// kaveldcbd: the simulated DCB service. Owns "com.kavel.KavelDCB" on the
// system bus (or the bus given with --address) and answers the IoControl
// queries for each adapter of the topology file.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DcbTopology.h"
#include "FcoeAgentVersion.h"
#include "linux/kaveldcbd/DcbBusService.h"

int main(int argc, char** argv) {
  kaveldcb::DcbServiceOptions opts{"kaveldcbd", "", ""};
  std::string strTopology;
  CLI::App app{"Simulated DCB service: answers DCB, APP and PFC queries from a topology file."};
  app.set_version_flag("--version", "kaveldcbd " FCOEAGENT_VERSION);
  app.add_option("--topology", strTopology, "Topology file (default: $KAVELHAPI_TOPOLOGY)");
  app.add_option("--address", opts.strAddress, "D-Bus address to serve on (default: the system bus)");
  app.add_option("--pidfile", opts.strPidFile, "File to write the process id to once the service is ready");
  CLI11_PARSE(app, argc, argv);

  if (strTopology.empty()) {
    const char* pszEnv = std::getenv("KAVELHAPI_TOPOLOGY");
    strTopology = pszEnv != nullptr ? pszEnv : "";
  }
  if (strTopology.empty()) {
    std::fprintf(stderr, "kaveldcbd: no topology (use --topology or KAVELHAPI_TOPOLOGY)\n");
    return 2;
  }
  kaveldcb::DcbTopology topology;
  std::string strError;
  if (!topology.Load(strTopology, strError)) {
    std::fprintf(stderr, "kaveldcbd: %s\n", strError.c_str());
    return 2;
  }
  return kaveldcb::DcbBusService::Run(opts, topology);
}
