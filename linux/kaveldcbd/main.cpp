// The DCB service of the Linux edition: owns "com.kavel.KavelDCB" on the
// system bus (or the bus given with --address) and answers the IoControl
// queries for the network devices of its network namespace from the
// kernel's DCB netlink interface. Runs in the foreground (systemd Type=
// notify, or the LSB script's own start-up); messages go to standard error.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <string>

#include "FcoeAgentVersion.h"
#include "linux/kaveldcbd/DcbBusService.h"
#include "linux/kaveldcbd/DcbNetlinkAnswers.h"
#include "linux/kaveldcbd/MnlDcbTransport.h"

int main(int argc, char** argv) {
  kaveldcb::DcbServiceOptions opts{"kavel-dcbd", "", ""};
  CLI::App app{"DCB service: answers DCB, APP and PFC queries from the kernel's DCB netlink interface."};
  app.set_version_flag("--version", "kavel-dcbd " FCOEAGENT_VERSION);
  app.add_option("--address", opts.strAddress, "D-Bus address to serve on (default: the system bus)");
  app.add_option("--pidfile", opts.strPidFile, "File to write the process id to once the service is ready");
  CLI11_PARSE(app, argc, argv);

  kaveldcb::MnlDcbTransport transport;
  if (const int r = transport.Open(); r < 0) {
    std::fprintf(stderr, "kavel-dcbd: cannot open a netlink socket: %s\n", std::strerror(-r));
    return 1;
  }
  kaveldcb::DcbNetlinkAnswers answers(
      transport, [](const std::string& strLine) { std::fprintf(stderr, "kavel-dcbd: %s\n", strLine.c_str()); });
  return kaveldcb::DcbBusService::Run(opts, answers);
}
